#include "evidence/ewf_format.h"

#include <algorithm>
#include <cstring>

#include "common/cpu.h"
#include "common/errors.h"
#include "common/little_endian.h"

namespace trewint {
namespace {

constexpr unsigned char kSignature[8] = {'E',  'V',  'F',  0x09,
                                         0x0D, 0x0A, 0xFF, 0x00};
constexpr size_t kVolumeSize = 1052;
constexpr size_t kOriginalVolumeSize = 94;

std::string segment_error(const std::string& name, const std::string& why) {
  return "EWF segment '" + name + "' " + why;
}

// A section's name as messages show it: printable ASCII as it stands,
// other bytes (and the backslash) as \xNN, so that a damaged name never
// puts bytes that are not text on the console.
std::string shown_name(const std::string& type) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : type) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

namespace {

constexpr uint32_t kAdlerBase = 65521;
// The most bytes summed before the sums are reduced: more could overflow
// the 32-bit sum of sums.
constexpr size_t kAdlerRun = 5552;

void adler_bytes(uint32_t& a, uint32_t& b, const unsigned char* p, size_t n) {
  while (n > 0) {
    size_t run = std::min(n, kAdlerRun);
    n -= run;
    for (; run > 0; --run) {
      a += *p++;
      b += a;
    }
    a %= kAdlerBase;
    b %= kAdlerBase;
  }
}

// Byte i of n adds itself to a, and (n - i) times itself to b, besides the
// n times a that b gains.  The loops below keep, for vectors of W bytes:
// the sum of the bytes so far, the sum of those sums before each vector
// (each byte counted once for every whole vector after its own), and the
// bytes weighted by W minus their place in their vector.
#ifdef COMMON_HAVE_SSE2
uint64_t lanes_sum(__m128i v) {
  alignas(16) uint32_t lane[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
  return uint64_t{lane[0]} + lane[1] + lane[2] + lane[3];
}

// `n`, a multiple of 16, at most kAdlerRun.
void adler_run_sse2(uint32_t& a, uint32_t& b, const unsigned char* p,
                    size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i first_half = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i second_half = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sums = zero, before = zero, weighted = zero;
  for (size_t i = 0; i < n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    before = _mm_add_epi32(before, sums);
    sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
    weighted = _mm_add_epi32(
        weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), first_half));
    weighted = _mm_add_epi32(
        weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), second_half));
  }
  b = static_cast<uint32_t>(
      (b + uint64_t{n} * a + 16 * lanes_sum(before) + lanes_sum(weighted)) %
      kAdlerBase);
  a = static_cast<uint32_t>((a + lanes_sum(sums)) % kAdlerBase);
}
#endif

#ifdef COMMON_HAVE_AVX2
COMMON_AVX2 uint64_t lanes_sum_avx2(__m256i v) {
  alignas(32) uint32_t lane[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane), v);
  uint64_t sum = 0;
  for (uint32_t x : lane) sum += x;
  return sum;
}

// `n`, a multiple of 32, at most kAdlerRun.
COMMON_AVX2 void adler_run_avx2(uint32_t& a, uint32_t& b,
                                const unsigned char* p, size_t n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(
      32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
      14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i sums = zero, before = zero, weighted = zero;
  for (size_t i = 0; i < n; i += 32) {
    const __m256i x =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    before = _mm256_add_epi32(before, sums);
    sums = _mm256_add_epi32(sums, _mm256_sad_epu8(x, zero));
    // Pairs of bytes times weights of at most 32 stay within 16 bits.
    weighted = _mm256_add_epi32(
        weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
  }
  b = static_cast<uint32_t>((b + uint64_t{n} * a + 32 * lanes_sum_avx2(before) +
                             lanes_sum_avx2(weighted)) %
                            kAdlerBase);
  a = static_cast<uint32_t>((a + lanes_sum_avx2(sums)) % kAdlerBase);
}
#endif

// Sums the bytes through `run`, in runs of whole `kWidth`-byte vectors of
// at most kAdlerRun bytes, while a whole vector is left.
template <size_t kWidth>
void adler_in_runs(uint32_t& a, uint32_t& b, const unsigned char*& bytes,
                   size_t& size,
                   void (*run)(uint32_t&, uint32_t&, const unsigned char*,
                               size_t)) {
  constexpr size_t kMost = kAdlerRun / kWidth * kWidth;
  while (size >= kWidth) {
    const size_t n = std::min(kMost, size / kWidth * kWidth);
    run(a, b, bytes, n);
    bytes += n;
    size -= n;
  }
}

}  // namespace

uint32_t ewf_adler32(const unsigned char* bytes, size_t size) {
  uint32_t a = 1, b = 0;
#ifdef COMMON_HAVE_AVX2
  if (common::use_avx2()) adler_in_runs<32>(a, b, bytes, size, adler_run_avx2);
#endif
#ifdef COMMON_HAVE_SSE2
  adler_in_runs<16>(a, b, bytes, size, adler_run_sse2);
#endif
  adler_bytes(a, b, bytes, size);
  return b << 16 | a;
}

bool is_ewf_signature(const unsigned char* bytes, size_t size) {
  return size >= sizeof kSignature &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

bool is_ewf_file(ByteSource& source) {
  unsigned char head[sizeof kSignature];
  const size_t got =
      source.read_at(0, reinterpret_cast<char*>(head), sizeof head);
  return is_ewf_signature(head, got);
}

std::optional<std::string> ewf_segment_name(const std::string& first,
                                            uint32_t number) {
  if (number == 1) return first;
  const size_t n = first.size();
  if (n < 4 || first[n - 4] != '.' ||
      (first[n - 3] != 'E' && first[n - 3] != 'e') ||
      first.compare(n - 2, 2, "01") != 0) {
    return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  const char a = first[n - 3] == 'E' ? 'A' : 'a';
  std::string name = first;
  if (number <= 99) {
    name[n - 2] = static_cast<char>('0' + number / 10);
    name[n - 1] = static_cast<char>('0' + number % 10);
    return name;
  }
  // After .E99: two letters counting from AA, the letter before them moving
  // on from E once they pass ZZ.
  const uint32_t k = number - 100;
  const uint32_t lead = k / (26 * 26);
  if (first[n - 3] - a + lead >= 26) return std::nullopt;
  name[n - 3] = static_cast<char>(first[n - 3] + lead);
  name[n - 2] = static_cast<char>(a + k / 26 % 26);
  name[n - 1] = static_cast<char>(a + k % 26);
  return name;
}

EwfSegmentLayout read_ewf_segment(ByteSource& segment,
                                  const std::string& name) {
  const uint64_t file_size = segment.size();
  unsigned char header[kEwfFileHeaderSize];
  if (segment.read_at(0, reinterpret_cast<char*>(header), sizeof header) !=
          sizeof header ||
      !is_ewf_signature(header, sizeof header)) {
    throw common::InputError(
        segment_error(name, "does not start with the EWF signature"));
  }
  EwfSegmentLayout layout;
  layout.number = common::load_u16(header + 9);

  uint64_t at = kEwfFileHeaderSize;
  for (;;) {
    const std::string where = "at offset " + std::to_string(at);
    if (at > file_size || file_size - at < kEwfDescriptorSize) {
      throw common::InputError(
          segment_error(name, "is truncated: the section descriptor " + where +
                                  " is past the end of the file (" +
                                  std::to_string(file_size) + " bytes)"));
    }
    unsigned char d[kEwfDescriptorSize];
    if (segment.read_at(at, reinterpret_cast<char*>(d), sizeof d) != sizeof d) {
      throw common::InputError(segment_error(
          name, "ends early, in the section descriptor " + where));
    }
    if (ewf_adler32(d, 72) != common::load_u32(d + 72)) {
      throw common::InputError(
          segment_error(name, "is damaged: the section descriptor " + where +
                                  " fails its checksum"));
    }
    const std::string type(reinterpret_cast<const char*>(d),
                           strnlen(reinterpret_cast<const char*>(d), 16));
    const uint64_t next = common::load_u64(d + 16);
    const uint64_t size = common::load_u64(d + 24);
    if (type == "next" || type == "done") {
      layout.last = type == "done";
      return layout;
    }
    // Sections lie one after the other: the chain only moves forward, so
    // that it cannot loop.  A size of 0 (some writers) runs to the next.
    const uint64_t end = size != 0 ? at + size : next;
    if (next < at + kEwfDescriptorSize || size > next - at ||
        (size != 0 && size < kEwfDescriptorSize)) {
      throw common::InputError(segment_error(
          name, "is damaged: the '" + shown_name(type) + "' section " + where +
                    " gives its next section at " + std::to_string(next) +
                    " and a size of " + std::to_string(size)));
    }
    if (end > file_size || next > file_size) {
      throw common::InputError(segment_error(
          name, "is truncated: the '" + shown_name(type) + "' section " +
                    where + " runs to " + std::to_string(std::max(end, next)) +
                    ", past the end of the file (" + std::to_string(file_size) +
                    " bytes)"));
    }
    std::optional<EwfSectionType> kind;
    if (type == "volume" || type == "disk") kind = EwfSectionType::kVolume;
    if (type == "sectors") kind = EwfSectionType::kSectors;
    if (type == "table") kind = EwfSectionType::kTable;
    if (type == "table2") kind = EwfSectionType::kTable2;
    if (kind) {
      if (layout.sections.size() == kEwfMaxSections) {
        throw common::InputError(
            segment_error(name, "has more sections than are read (" +
                                    std::to_string(kEwfMaxSections) + ")"));
      }
      layout.sections.push_back({*kind, at, end});
    }
    if (next == file_size) {
      throw common::InputError(
          segment_error(name,
                        "is truncated: its sections end without a 'next' or "
                        "'done' section"));
    }
    at = next;
  }
}

std::optional<EwfMedia> parse_ewf_volume(const unsigned char* data,
                                         size_t size) {
  EwfMedia media;
  if (size >= kVolumeSize) {
    if (ewf_adler32(data, kVolumeSize - 4) !=
        common::load_u32(data + kVolumeSize - 4))
      return std::nullopt;
    media.sector_count = common::load_u64(data + 16);
  } else if (size >= kOriginalVolumeSize) {
    if (ewf_adler32(data, kOriginalVolumeSize - 4) !=
        common::load_u32(data + kOriginalVolumeSize - 4)) {
      return std::nullopt;
    }
    media.sector_count = common::load_u32(data + 16);
  } else {
    return std::nullopt;
  }
  media.chunk_count = common::load_u32(data + 4);
  media.sectors_per_chunk = common::load_u32(data + 8);
  media.bytes_per_sector = common::load_u32(data + 12);
  return media;
}

std::string check_ewf_media(const EwfMedia& media) {
  const uint32_t bps = media.bytes_per_sector;
  if (bps < 512 || bps > 4096 || (bps & (bps - 1)) != 0) {
    return "a sector size of " + std::to_string(bps) +
           " bytes (512 to 4096 are read)";
  }
  const uint64_t chunk = media.chunk_size();
  if (chunk == 0 || chunk > kEwfMaxChunkSize) {
    return "chunks of " + std::to_string(chunk) + " bytes (up to " +
           std::to_string(kEwfMaxChunkSize) + " are read)";
  }
  // The media's bytes must be countable, with room for a chunk past them;
  // the chunks are counted in sectors so that nothing is added near 2^64.
  if (media.sector_count > kEwfMaxMediaSize / bps) {
    return "a sector count of " + std::to_string(media.sector_count) +
           " sectors of " + std::to_string(bps) + " bytes (up to " +
           std::to_string(kEwfMaxMediaSize) + " bytes of media are read)";
  }
  const uint64_t per_chunk = media.sectors_per_chunk;
  const uint64_t needed = media.sector_count / per_chunk +
                          (media.sector_count % per_chunk != 0 ? 1 : 0);
  if (media.chunk_count != needed) {
    return std::to_string(media.chunk_count) + " chunks for " +
           std::to_string(media.sector_count) + " sectors, which fill " +
           std::to_string(needed);
  }
  return {};
}

std::optional<EwfTableHeader> parse_ewf_table_header(
    const unsigned char* data) {
  if (ewf_adler32(data, 20) != common::load_u32(data + 20)) return std::nullopt;
  EwfTableHeader header;
  header.entries = common::load_u32(data);
  header.base = common::load_u64(data + 8);
  return header;
}

void place_ewf_chunks(const unsigned char* entries, uint32_t count,
                      uint64_t base, uint64_t region_begin, uint64_t region_end,
                      uint64_t chunk_size, std::vector<EwfChunkPlace>& out) {
  out.assign(count, EwfChunkPlace{});
  auto offset_of = [&](uint32_t i) {
    return base + (common::load_u32(entries + 4 * size_t{i}) & 0x7FFFFFFFu);
  };
  for (uint32_t i = 0; i < count; ++i) {
    EwfChunkPlace& p = out[i];
    p.compressed = common::load_u32(entries + 4 * size_t{i}) >> 31;
    p.offset = offset_of(i);
    uint64_t end = i + 1 < count ? offset_of(i + 1) : region_end;
    end = std::min(end, region_end);
    if (p.offset < region_begin || end <= p.offset) continue;
    const uint64_t most =
        p.compressed ? ewf_max_compressed(chunk_size) : chunk_size + 4;
    const uint64_t stored = std::min(end - p.offset, most);
    // Data and its checksum: at least one byte and four.
    if (!p.compressed && stored < 5) continue;
    p.stored = static_cast<uint32_t>(stored);
    p.sound = true;
  }
}

}  // namespace trewint
