// The prefix-hash filter, for long keyword lists.  At each place the hash of
// the next four bytes (ASCII letters folded) is looked up in the keywords'
// prefix table, 16 places a step, as the hashed-window filter does; where
// the four bytes start only keywords of eight bytes or more, the hash of
// the next eight must also be one of those keywords' first eight bytes, in
// a bit table sized to the list.  In long lists many keywords start alike
// (a first name starts hundreds of names), and the text holds those starts
// far more often than the keywords: the second hash keeps such places from
// being compared with them.  Serves any keywords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pennowick/keyword_table.h"

namespace pennowick {

class PrefixHashFilter {
 public:
  explicit PrefixHashFilter(const KeywordTable& keywords);

  // The first place in t[from, n) that holds a special byte or where a
  // keyword occurs with ASCII folding, or n.
  size_t next(const unsigned char* t, size_t from, size_t n) const;

  // Bit k set when place k of the 16 at p may start a keyword.  Reads
  // p[0, 16 + kReach).
  uint32_t mask16(const unsigned char* p) const;
  static constexpr size_t kReach = 7;

 private:
  // Clears the bits of `m` whose places (of the 16 at p) start only long
  // keywords by their first four bytes, but none by their first eight.
  uint32_t drop_long_only(const unsigned char* p, uint32_t m) const;

  const KeywordTable* keywords_;
  // The prefix table of four bytes, when it is the only one (no keyword is
  // shorter), and there are keywords of eight bytes or more; else null.
  const PrefixTable* four_ = nullptr;
  // One bit per hash of the first eight bytes of a keyword of eight or
  // more; `shift_` is 64 minus its bits.
  std::vector<uint64_t> eight_;
  int shift_ = 0;
};

}  // namespace pennowick
