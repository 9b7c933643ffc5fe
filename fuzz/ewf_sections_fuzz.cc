// trewint's EWF reader on arbitrary bytes as the one segment of an image:
// the section chain, the volume section and the tables are read, then the
// start and the end of the media.  Either the image is refused with an
// InputError, or the sections lie inside the file in chain order, reads stay
// inside the media, and only chunks that were read are counted as failed.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "evidence/ewf_format.h"
#include "evidence/ewf_source.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  trewint::MemorySource segment(bytes);
  try {
    const trewint::EwfSegmentLayout layout =
        trewint::read_ewf_segment(segment, "f.E01");
    uint64_t last = 0;
    for (const trewint::EwfSection& s : layout.sections) {
      FUZZ_CHECK(s.offset >= last && s.offset < s.end && s.end <= size,
                 "section outside the file or out of order");
      last = s.end;
    }
  } catch (const common::InputError&) {
  }
  try {
    trewint::EwfSource source(
        "f.E01",
        [&](const std::string& name) -> std::unique_ptr<trewint::ByteSource> {
          if (name != "f.E01") return nullptr;
          return std::make_unique<trewint::MemorySource>(bytes);
        },
        1 << 20);
    const uint64_t media = source.size();
    FUZZ_CHECK(
        media <= source.media().chunk_count * source.media().chunk_size(),
        "media larger than its chunks");
    std::vector<char> buffer(64 << 10);
    uint64_t read = 0;
    for (uint64_t at : {uint64_t{0}, uint64_t{4096},
                        media - std::min<uint64_t>(media, 70000)}) {
      const size_t got = source.read_at(at, buffer.data(), buffer.size());
      FUZZ_CHECK(
          got == std::min<uint64_t>(buffer.size(), media - std::min(at, media)),
          "short read inside the media");
      read += got;
    }
    FUZZ_CHECK(source.read_at(media, buffer.data(), 1) == 0,
               "read past the end");
    const uint64_t chunk = source.media().chunk_size();
    const std::vector<uint64_t> failed = source.failed_chunks();
    FUZZ_CHECK(failed.size() <= read / chunk + 6,
               "more chunks failed than read");
    for (uint64_t c : failed) {
      FUZZ_CHECK(c < source.media().chunk_count, "failed chunk out of range");
    }
  } catch (const common::InputError&) {
  }
  return 0;
}
