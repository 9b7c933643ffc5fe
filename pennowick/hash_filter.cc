#include "pennowick/hash_filter.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "pennowick/special_bytes.h"

namespace pennowick {

size_t HashFilter::next(const unsigned char* t, size_t from, size_t n) const {
  const KeywordTable& k = *keywords_;
  const bool any_high = k.any_high_byte_special();
  size_t at = from;
  if (std::endian::native == std::endian::little && k.tables().size() == 1 &&
      k.tables()[0].prefix_mask == 0xFFFFFFFFu) {
    // The usual case, every keyword four bytes or longer, kept tight; one
    // eight-byte read serves four places (the windows are little-endian).
    const uint8_t* hit = k.tables()[0].hit.data();
    for (; at + 19 <= n; at += 16) {
      const unsigned char* p = t + at;
      uint32_t m = window_hits16(p, hit);
      uint32_t special = special_mask16(p, any_high);
      m |= special;
      if (auto c = k.first_in_mask(t, n, at, m, special)) return *c;
    }
  }
  for (; at + 19 <= n; at += 16) {
    uint32_t special = special_mask16(t + at, any_high);
    uint32_t m = special | k.prefix_mask16(t + at);
    if (auto c = k.first_in_mask(t, n, at, m, special)) return *c;
  }
  return k.next_bytewise(t, at, n);
}

}  // namespace pennowick
