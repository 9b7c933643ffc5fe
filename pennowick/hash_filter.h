// The hashed-window filter: the four bytes at each place (ASCII letters
// folded) are hashed and looked up in the prefix tables of the keywords,
// 16 places a step.  Serves any keywords; the fallback of the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pennowick/keyword_table.h"

namespace pennowick {

// Bit i, for i in [0, 16): whether the four bytes at p + i, ASCII letters
// folded, hash to a set entry of `hit` (kHashBits wide).  Reads p[0, 19);
// one eight-byte read serves four places, so little-endian hosts only.
inline uint32_t window_hits16(const unsigned char* p, const uint8_t* hit) {
  uint32_t m = 0;
  for (size_t i = 0; i < 16; i += 4) {
    uint64_t w8;  // bytes i .. i + 7: the windows at i .. i + 3
    std::memcpy(&w8, p + i, 8);
    w8 |= 0x2020202020202020ull;
    m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8))]} << i;
    m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8 >> 8))]} << (i + 1);
    m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8 >> 16))]} << (i + 2);
    m |= uint32_t{hit[hash_key(static_cast<uint32_t>(w8 >> 24))]} << (i + 3);
  }
  return m;
}

class HashFilter {
 public:
  explicit HashFilter(const KeywordTable& keywords) : keywords_(&keywords) {}

  // The first place in t[from, n) that holds a special byte or where a
  // keyword occurs with ASCII folding, or n.
  size_t next(const unsigned char* t, size_t from, size_t n) const;

 private:
  const KeywordTable* keywords_;
};

}  // namespace pennowick
