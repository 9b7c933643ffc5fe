#include "pennowick/pair_filter.h"

#include <algorithm>
#include <cstring>

#include "common/cpu.h"
#include "pennowick/special_bytes.h"

namespace pennowick {
namespace {

// How common a byte is in listings, to pick the rarest bytes of a keyword
// for the filter: higher is more common.
int commonness(unsigned char c) {
  static const char kLetters[] = "etaoinsrhldcumfpgwybvkxjqz";
  if (c >= '0' && c <= '9') return 100;
  if (c == ',' || c == '.' || c == '\\' || c == ' ' || c == ':' || c == '-' ||
      c == '_') {
    return 90;
  }
  const char* p = std::strchr(kLetters, c);
  if (c != 0 && p != nullptr) return 60 - static_cast<int>(p - kLetters) * 2;
  return 0;
}

#ifdef COMMON_HAVE_SSE2
// Lanes where (t[k] | fold_bit) == byte.
inline __m128i equal16(const unsigned char* t, uint8_t fold_bit, uint8_t byte) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  x = _mm_or_si128(x, _mm_set1_epi8(static_cast<char>(fold_bit)));
  return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(byte)));
}
#endif

// Positions k in 0..15 where (t[k] | fold_bit) == byte.
inline uint32_t equal_mask16(const unsigned char* t, uint8_t fold_bit,
                             uint8_t byte) {
#ifdef COMMON_HAVE_SSE2
  return static_cast<uint32_t>(_mm_movemask_epi8(equal16(t, fold_bit, byte)));
#else
  uint32_t m = 0;
  for (int k = 0; k < 16; ++k) m |= uint32_t{(t[k] | fold_bit) == byte} << k;
  return m;
#endif
}

#ifdef COMMON_HAVE_AVX2
// Lanes where (t[k] | fold_bit) == byte, 32 at a time.
COMMON_AVX2 inline __m256i equal32(const unsigned char* t, uint8_t fold_bit,
                                   uint8_t byte) {
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  x = _mm256_or_si256(x, _mm256_set1_epi8(static_cast<char>(fold_bit)));
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(byte)));
}

// The skipping loop, 32 bytes a step: the first of `at`, `at` + 64, ... from
// which the next 64 places may hold a probe's pair or a special byte (with
// `any_high`, any byte that is not ASCII), or where fewer than 64 + reach
// bytes are left.
template <bool any_high, typename Probe>
COMMON_AVX2 size_t skip_quiet_avx2(const unsigned char* t, size_t at, size_t n,
                                   const Probe* probes, size_t count,
                                   size_t reach) {
  while (at + 64 + reach <= n) {
    __m256i any = _mm256_setzero_si256();
    for (size_t q = 0; q < 64; q += 32) {
      const unsigned char* p = t + at + q;
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      if constexpr (!any_high) {
        // Only the lead bytes of U+0130 and U+212A are special then: other
        // letters that are not ASCII need not stop the skipping.
        x = _mm256_or_si256(
            _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xC4))),
            _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xE2))));
      }
      any = _mm256_or_si256(any, x);
      for (size_t i = 0; i < count; ++i) {
        const Probe& probe = probes[i];
        any = _mm256_or_si256(
            any, _mm256_and_si256(
                     equal32(p + probe.offset1, probe.fold1, probe.byte1),
                     equal32(p + probe.offset2, probe.fold2, probe.byte2)));
      }
    }
    if (_mm256_movemask_epi8(any) != 0) break;
    at += 64;
  }
  return at;
}
#endif

}  // namespace

PairFilter::PairFilter(const KeywordTable& keywords)
    : keywords_(&keywords), avx2_(common::use_avx2()) {
  for (const Pattern& pattern : keywords.patterns()) {
    if (!pattern.ascii) continue;
    const std::string& b = pattern.bytes;
    size_t o1 = 0;
    for (size_t j = 1; j < b.size(); ++j) {
      if (commonness(static_cast<unsigned char>(b[j])) <
          commonness(static_cast<unsigned char>(b[o1]))) {
        o1 = j;
      }
    }
    size_t o2 = o1;
    for (size_t j = 0; j < b.size(); ++j) {
      if (j == o1) continue;
      if (o2 == o1 || commonness(static_cast<unsigned char>(b[j])) <
                          commonness(static_cast<unsigned char>(b[o2]))) {
        o2 = j;
      }
    }
    auto byte = [&](size_t o) { return static_cast<uint8_t>(b[o]); };
    auto fold_bit = [&](size_t o) {
      return static_cast<uint8_t>(byte(o) >= 'a' && byte(o) <= 'z' ? 0x20 : 0);
    };
    probes_.push_back(Probe{static_cast<uint32_t>(o1),
                            static_cast<uint32_t>(o2), byte(o1), byte(o2),
                            fold_bit(o1), fold_bit(o2)});
    reach_ = std::max(reach_, std::max(o1, o2));
  }
}

size_t PairFilter::next(const unsigned char* t, size_t from, size_t n) const {
  const KeywordTable& k = *keywords_;
  size_t at = from;
  for (; at + 16 + reach_ <= n; at += 16) {
#ifdef COMMON_HAVE_SSE2
    // Skip 64 places at a time while no probe fires and all bytes are
    // ASCII (any other byte may be special: the exact test is below).
#ifdef COMMON_HAVE_AVX2
    if (avx2_) {
      at = k.any_high_byte_special()
               ? skip_quiet_avx2<true>(t, at, n, probes_.data(), probes_.size(),
                                       reach_)
               : skip_quiet_avx2<false>(t, at, n, probes_.data(),
                                        probes_.size(), reach_);
    }
#endif
    while (at + 64 + reach_ <= n) {
      __m128i any = _mm_setzero_si128();
      for (size_t q = 0; q < 64; q += 16) {
        any = _mm_or_si128(
            any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at + q)));
        for (const Probe& p : probes_) {
          any = _mm_or_si128(
              any,
              _mm_and_si128(equal16(t + at + q + p.offset1, p.fold1, p.byte1),
                            equal16(t + at + q + p.offset2, p.fold2, p.byte2)));
        }
      }
      if (_mm_movemask_epi8(any) != 0) break;
      at += 64;
    }
    if (at + 16 + reach_ > n) break;
#endif
    uint32_t special = special_mask16(t + at, k.any_high_byte_special());
    uint32_t m = special;
    for (const Probe& p : probes_) {
      m |= equal_mask16(t + at + p.offset1, p.fold1, p.byte1) &
           equal_mask16(t + at + p.offset2, p.fold2, p.byte2);
    }
    if (auto c = k.first_in_mask(t, n, at, m, special)) return *c;
  }
  return k.next_bytewise(t, at, n);
}

}  // namespace pennowick
