// The special bytes of KeywordTable (those that send a line to be resolved
// in full) among 16 or 32 bytes, for the filters' loops.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace pennowick {

// Bit k set when t[k] is special, for k in 0..15.
inline uint32_t special_mask16(const unsigned char* t, bool any_high) {
#ifdef COMMON_HAVE_SSE2
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  if (!any_high) {
    x = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xC4))),
                     _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(x));
#else
  uint32_t m = 0;
  for (int k = 0; k < 16; ++k) {
    m |= uint32_t{any_high ? t[k] >= 0x80 : (t[k] == 0xC4 || t[k] == 0xE2)}
         << k;
  }
  return m;
#endif
}

#ifdef COMMON_HAVE_AVX2
// The same for k in 0..31 (AVX2).
COMMON_AVX2 inline uint32_t special_mask32(const unsigned char* t,
                                           bool any_high) {
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  if (!any_high) {
    x = _mm256_or_si256(
        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xC4))),
        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xE2))));
  }
  return static_cast<uint32_t>(_mm256_movemask_epi8(x));
}
#endif

}  // namespace pennowick
