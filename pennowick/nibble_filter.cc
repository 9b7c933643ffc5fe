#include "pennowick/nibble_filter.h"

#include <algorithm>
#include <limits>

#include "common/cpu.h"
#include "pennowick/special_bytes.h"

namespace pennowick {

#ifdef COMMON_HAVE_AVX2
namespace {

// A 16-byte table in both halves of a register, for _mm256_shuffle_epi8.
COMMON_AVX2 inline __m256i nibble_table(const uint8_t* table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// For each of the 32 bytes at p (its 0x20 bit set), the buckets whose
// keywords have it at the offset of the tables lo and hi.
COMMON_AVX2 inline __m256i buckets32(const unsigned char* p, __m256i lo,
                                     __m256i hi) {
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  __m256i x =
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                      _mm256_set1_epi8(0x20));
  __m256i l = _mm256_shuffle_epi8(lo, _mm256_and_si256(x, low4));
  __m256i h =
      _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4));
  return _mm256_and_si256(l, h);
}

}  // namespace
#endif

bool NibbleFilter::serves(const KeywordTable& keywords) {
#ifdef COMMON_HAVE_AVX2
  if (!common::use_avx2()) return false;
  for (const Pattern& p : keywords.patterns()) {
    if (p.bytes.size() < 3) return false;
  }
  return true;
#else
  (void)keywords;
  return false;
#endif
}

NibbleFilter::NibbleFilter(const KeywordTable& keywords)
    : keywords_(&keywords), tail_(keywords) {
  const std::vector<Pattern>& patterns = keywords.patterns();
  size_t shortest = std::numeric_limits<size_t>::max();
  for (const Pattern& p : patterns)
    shortest = std::min(shortest, p.bytes.size());
  bytes_ = std::min<size_t>(shortest, 4);
  for (size_t i = 0; i < patterns.size(); ++i) {
    const uint8_t bucket = static_cast<uint8_t>(1u << (i % 8));
    for (size_t j = 0; j < bytes_; ++j) {
      const uint8_t c = static_cast<uint8_t>(patterns[i].bytes[j] | 0x20);
      tables_[j][0][c & 0x0F] |= bucket;
      tables_[j][1][c >> 4] |= bucket;
    }
  }
}

#ifdef COMMON_HAVE_AVX2
COMMON_AVX2 uint32_t NibbleFilter::mask32(const unsigned char* p) const {
  __m256i b =
      buckets32(p, nibble_table(tables_[0][0]), nibble_table(tables_[0][1]));
  for (size_t j = 1; j < bytes_; ++j) {
    b = _mm256_and_si256(b, buckets32(p + j, nibble_table(tables_[j][0]),
                                      nibble_table(tables_[j][1])));
  }
  return ~static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, _mm256_setzero_si256())));
}

COMMON_AVX2 size_t NibbleFilter::next(const unsigned char* t, size_t from,
                                      size_t n) const {
  const KeywordTable& k = *keywords_;
  size_t at = from;
  for (; at + 35 <= n; at += 32) {
    const unsigned char* p = t + at;
    uint32_t special = special_mask32(p, k.any_high_byte_special());
    uint32_t m = mask32(p) | special;
    if (auto c = k.first_in_mask(t, n, at, m, special)) return *c;
  }
  return tail_.next(t, at, n);
}
#else
// Never built without AVX2 (serves() is false).
uint32_t NibbleFilter::mask32(const unsigned char*) const { return 0; }
size_t NibbleFilter::next(const unsigned char* t, size_t from, size_t n) const {
  return tail_.next(t, from, n);
}
#endif

}  // namespace pennowick
