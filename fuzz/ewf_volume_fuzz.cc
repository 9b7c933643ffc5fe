// trewint's EWF reader on the sizes of a volume section: the input gives
// its chunk count, sectors a chunk, bytes a sector and sector count (20
// bytes, little-endian, missing bytes zero), written into a one-segment
// image with a sound checksum and no tables.  check_ewf_media must take
// exactly the geometry whose figures hold without wrapping (worked out here
// in 128 bits), and an image that opens must read only inside its media.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/errors.h"
#include "evidence/ewf_format.h"
#include "evidence/ewf_source.h"
#include "fuzz/fuzz_check.h"

namespace {

void put(std::string& s, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A section descriptor of `type` at `at`, its data `size` bytes long.
void descriptor(std::string& s, size_t at, const char* type, uint64_t next,
                uint64_t size) {
  std::memcpy(&s[at], type, std::strlen(type));
  put(s, at + 16, next, 8);
  put(s, at + 24, size, 8);
  const auto* d = reinterpret_cast<const unsigned char*>(s.data() + at);
  put(s, at + 72, trewint::ewf_adler32(d, 72), 4);
}

// Wide enough that no product of two 64-bit sizes wraps: the judge of
// what the reader must accept does not share its arithmetic.
__extension__ typedef unsigned __int128 Wide;

bool sound(const trewint::EwfMedia& m) {
  const uint32_t bps = m.bytes_per_sector;
  if (bps < 512 || bps > 4096 || (bps & (bps - 1)) != 0) return false;
  const Wide chunk = static_cast<Wide>(m.sectors_per_chunk) * bps;
  if (chunk == 0 || chunk > trewint::kEwfMaxChunkSize) return false;
  const Wide bytes = static_cast<Wide>(m.sector_count) * bps;
  if (bytes > trewint::kEwfMaxMediaSize) return false;
  const Wide needed = (bytes + chunk - 1) / chunk;
  return needed == m.chunk_count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char fields[20] = {};
  std::memcpy(fields, data, size < sizeof fields ? size : sizeof fields);
  constexpr size_t kVolume = 13, kVolumeData = 1052;
  constexpr size_t kDone = kVolume + 76 + kVolumeData;
  std::string segment(kDone + 76, '\0');
  std::memcpy(&segment[0], "EVF\x09\x0D\x0A\xFF\x00\x01\x01\x00\x00\x00", 13);
  descriptor(segment, kVolume, "volume", kDone, 76 + kVolumeData);
  std::memcpy(&segment[kVolume + 76 + 4], fields, sizeof fields);
  const auto* v =
      reinterpret_cast<const unsigned char*>(segment.data() + kVolume + 76);
  put(segment, kVolume + 76 + 1048, trewint::ewf_adler32(v, 1048), 4);
  descriptor(segment, kDone, "done", kDone, 0);

  const std::optional<trewint::EwfMedia> media =
      trewint::parse_ewf_volume(v, kVolumeData);
  FUZZ_CHECK(media.has_value(), "a sound volume section refused");
  const std::string why = trewint::check_ewf_media(*media);
  FUZZ_CHECK(why.empty() == sound(*media),
             why.empty() ? "geometry that wraps taken" : "refused: " + why);

  try {
    trewint::EwfSource source(
        "f.E01",
        [&](const std::string& name) -> std::unique_ptr<trewint::ByteSource> {
          if (name != "f.E01") return nullptr;
          return std::make_unique<trewint::MemorySource>(segment);
        },
        1 << 20);
    // No tables: only an image of no chunks and no bytes opens.
    FUZZ_CHECK(source.media().chunk_count == 0 && source.size() == 0,
               "media without tables opened");
    char buffer[512];
    FUZZ_CHECK(source.read_at(0, buffer, sizeof buffer) == 0,
               "read past the end");
  } catch (const common::InputError& e) {
    FUZZ_CHECK(std::string(e.what()).find("f.E01") != std::string::npos,
               "a refusal that names no segment");
  }
  return 0;
}
