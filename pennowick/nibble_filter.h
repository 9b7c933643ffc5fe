// The nibble-table filter, for a few dozen keywords with AVX2: each keyword
// goes to one of 8 buckets, and for each of the first three or four bytes
// of the keywords two 16-entry tables, looked up by the byte's low and high
// nibble, give the buckets with that byte at that offset.  Where all
// offsets agree on a bucket, one of its keywords may start.  32 places a
// step; the last few bytes go to the hashed-window filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pennowick/hash_filter.h"
#include "pennowick/keyword_table.h"

namespace pennowick {

class NibbleFilter {
 public:
  // True when the filter can serve `keywords`: AVX2 is in use
  // (common::use_avx2) and every keyword is three bytes or longer.
  static bool serves(const KeywordTable& keywords);

  // Needs serves(keywords).
  explicit NibbleFilter(const KeywordTable& keywords);

  // The first place in t[from, n) that holds a special byte or where a
  // keyword occurs with ASCII folding, or n.
  size_t next(const unsigned char* t, size_t from, size_t n) const;

  // Bit k set when place k of the 32 at p may start a keyword (bytes
  // compared with their 0x20 bit set).  Reads p[0, 35).
  uint32_t mask32(const unsigned char* p) const;

 private:
  const KeywordTable* keywords_;
  HashFilter tail_;
  // Bit b of tables_[j][0][x & 15] and tables_[j][1][x >> 4] is set when a
  // keyword of bucket b has the byte x (its 0x20 bit set) at offset j, for
  // offsets below bytes_.
  uint8_t tables_[4][2][16] = {};
  size_t bytes_ = 0;
};

}  // namespace pennowick
