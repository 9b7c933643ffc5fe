#include "pennowick/line_ends.h"

#include <algorithm>
#include <bit>

#include "common/cpu.h"

namespace pennowick {
namespace {

#ifdef COMMON_HAVE_AVX2
// The line ends summed up in `lanes`, added to `count`.
COMMON_AVX2 inline void add_lanes(__m256i lanes, uint64_t& count) {
  __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  count += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
}

// count_line_ends 32 bytes at a time, while 33 can be read; the count and
// the offset reached are added to `count` and `i`.  Listings mostly end
// their lines in LF alone: a run of up to 255 steps counts its LFs and only
// notes whether it holds a CR, and is counted again, CRs and all, when it
// does.
COMMON_AVX2 void count_line_ends_avx2(const char* t, size_t n, uint64_t& count,
                                      size_t& i) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  const __m256i zero = _mm256_setzero_si256();
  while (i + 33 <= n) {
    const size_t run = i;
    __m256i lanes = zero, crs = zero;
    for (int round = 0; round < 255 && i + 33 <= n; ++round, i += 32) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(x, lf));
      crs = _mm256_or_si256(crs, _mm256_cmpeq_epi8(x, cr));
    }
    if (_mm256_testz_si256(crs, crs)) {
      add_lanes(lanes, count);
      continue;
    }
    i = run;
    lanes = zero;
    for (int round = 0; round < 255 && i + 33 <= n; ++round, i += 32) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
      __m256i y =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 1));
      __m256i ends =
          _mm256_or_si256(_mm256_cmpeq_epi8(x, lf),
                          _mm256_andnot_si256(_mm256_cmpeq_epi8(y, lf),
                                              _mm256_cmpeq_epi8(x, cr)));
      lanes = _mm256_sub_epi8(lanes, ends);
    }
    add_lanes(lanes, count);
  }
}
#endif

}  // namespace

uint64_t count_line_ends(const char* t, size_t n) {
  uint64_t count = 0;
  size_t i = 0;
#ifdef COMMON_HAVE_AVX2
  if (n >= 64 && common::use_avx2()) count_line_ends_avx2(t, n, count, i);
#endif
#ifdef COMMON_HAVE_SSE2
  // Each byte lane counts the line ends that fall in it, up to 255 before
  // the lanes are summed.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  while (i + 17 <= n) {
    __m128i lanes = zero;
    for (int round = 0; round < 255 && i + 17 <= n; ++round, i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 1));
      // LF, or CR with no LF after it.
      __m128i ends = _mm_or_si128(
          _mm_cmpeq_epi8(x, lf),
          _mm_andnot_si128(_mm_cmpeq_epi8(y, lf), _mm_cmpeq_epi8(x, cr)));
      lanes = _mm_sub_epi8(lanes, ends);
    }
    __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < n; ++i) {
    if (t[i] == '\n') {
      ++count;
    } else if (t[i] == '\r' && !(i + 1 < n && t[i + 1] == '\n')) {
      ++count;
    }
  }
  return count;
}

size_t find_line_end(const char* t, size_t from, size_t n) {
  size_t i = from;
#ifdef COMMON_HAVE_SSE2
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
    if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
  }
#endif
  for (; i < n; ++i) {
    if (t[i] == '\n' || t[i] == '\r') return i;
  }
  return n;
}

size_t find_line_start(const char* t, size_t from, size_t to) {
  size_t i = to;
#ifdef COMMON_HAVE_SSE2
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i >= from + 16; i -= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i - 16));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
    if (m != 0) return i - 16 + 32 - static_cast<size_t>(std::countl_zero(m));
  }
#endif
  for (; i > from; --i) {
    if (t[i - 1] == '\n' || t[i - 1] == '\r') return i;
  }
  return from;
}

size_t end_of_whole_lines(const char* t, size_t from, size_t n) {
  size_t i = n;
  if (i > from && t[i - 1] == '\r') --i;
  while (i > from && t[i - 1] != '\n' && t[i - 1] != '\r') --i;
  return i > from ? i : 0;
}

uint64_t LineSteps::count(const char* t, size_t n) {
  at_.clear();
  before_.clear();
  uint64_t total = 0;
  for (size_t pos = 0; pos < n;) {
    at_.push_back(pos);
    before_.push_back(total);
    size_t end = std::min(n, pos + kStep);
    // A step never falls between CR and LF.
    if (end < n && t[end - 1] == '\r' && t[end] == '\n') ++end;
    total += count_line_ends(t + pos, end - pos);
    pos = end;
  }
  return total;
}

uint64_t LineSteps::before(const char* t, size_t p) const {
  if (at_.empty()) return 0;
  size_t k = std::min(p / kStep, at_.size() - 1);
  while (k > 0 && at_[k] > p) --k;
  return before_[k] + count_line_ends(t + at_[k], p - at_[k]);
}

}  // namespace pennowick
