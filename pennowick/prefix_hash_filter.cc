#include "pennowick/prefix_hash_filter.h"

#include <bit>
#include <cstring>

#include "pennowick/hash_filter.h"
#include "pennowick/special_bytes.h"

namespace pennowick {
namespace {

// The eight bytes at p, the first in the low byte, with the 0x20 bit set
// in each: ASCII letters then hash alike in either case.
inline uint64_t load_folded(const unsigned char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    x = __builtin_bswap64(x);
  }
  return x | 0x2020202020202020ull;
}

inline uint64_t hash_eight(uint64_t x, int shift) {
  return (x * 0x9E3779B97F4A7C15ull) >> shift;
}

}  // namespace

PrefixHashFilter::PrefixHashFilter(const KeywordTable& keywords)
    : keywords_(&keywords) {
  const std::vector<PrefixTable>& tables = keywords.tables();
  size_t long_ones = 0;
  for (const Pattern& p : keywords.patterns()) {
    long_ones += p.bytes.size() >= KeywordTable::kLongBytes;
  }
  if (tables.size() != 1 || tables[0].prefix_mask != 0xFFFFFFFFu ||
      long_ones == 0) {
    return;
  }
  four_ = &tables[0];
  // About 16 bits a keyword, 2^12 to 2^23 of them.
  int bits = 12;
  while (bits < 23 && (size_t{1} << bits) < 16 * long_ones) ++bits;
  shift_ = 64 - bits;
  eight_.assign((size_t{1} << bits) / 64, 0);
  for (const Pattern& p : keywords.patterns()) {
    if (p.bytes.size() < KeywordTable::kLongBytes) continue;
    const uint64_t h = hash_eight(
        load_folded(reinterpret_cast<const unsigned char*>(p.bytes.data())),
        shift_);
    eight_[h >> 6] |= uint64_t{1} << (h & 63);
  }
}

uint32_t PrefixHashFilter::drop_long_only(const unsigned char* p,
                                          uint32_t m) const {
  for (uint32_t c = m; c != 0; c &= c - 1) {
    const int k = std::countr_zero(c);
    const uint64_t w = load_folded(p + k);
    if (!four_->long_only[hash_key(static_cast<uint32_t>(w))]) continue;
    const uint64_t h = hash_eight(w, shift_);
    if (!((eight_[h >> 6] >> (h & 63)) & 1)) m &= ~(uint32_t{1} << k);
  }
  return m;
}

uint32_t PrefixHashFilter::mask16(const unsigned char* p) const {
  if (four_ != nullptr && std::endian::native == std::endian::little) {
    // As next's loop.
    const uint32_t m = window_hits16(p, four_->hit.data());
    return m == 0 ? 0 : drop_long_only(p, m);
  }
  uint32_t m = keywords_->prefix_mask16(p);
  if (four_ != nullptr && m != 0) m = drop_long_only(p, m);
  return m;
}

size_t PrefixHashFilter::next(const unsigned char* t, size_t from,
                              size_t n) const {
  const KeywordTable& k = *keywords_;
  const bool any_high = k.any_high_byte_special();
  size_t at = from;
  if (four_ != nullptr && std::endian::native == std::endian::little) {
    // As the hashed-window filter's loop: one eight-byte read serves four
    // places.
    const uint8_t* hit = four_->hit.data();
    for (; at + 16 + kReach <= n; at += 16) {
      const unsigned char* p = t + at;
      uint32_t m = window_hits16(p, hit);
      if (m != 0) m = drop_long_only(p, m);
      uint32_t special = special_mask16(p, any_high);
      m |= special;
      if (auto c = k.first_in_mask(t, n, at, m, special)) return *c;
    }
  }
  for (; at + 16 + kReach <= n; at += 16) {
    uint32_t special = special_mask16(t + at, any_high);
    uint32_t m = special | mask16(t + at);
    if (auto c = k.first_in_mask(t, n, at, m, special)) return *c;
  }
  return k.next_bytewise(t, at, n);
}

}  // namespace pennowick
