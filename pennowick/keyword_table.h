// The compiled keywords as the candidate filters read them: each keyword
// lower-cased, the keywords bucketed by a hash of their first bytes, and the
// test that settles whether a keyword occurs at a place a filter picked out.
// Built in keyword_search.cc, where the keywords are compiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pennowick {

inline constexpr int kHashBits = 16;

// The bucket of a window of (up to) four bytes.
inline uint32_t hash_key(uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - kHashBits);
}

struct Pattern {
  std::string bytes;  // the lower-cased keyword, UTF-8
  size_t keyword;     // index in the keyword list
  size_t length;      // in code points
  bool ascii;
};

// The keywords of one prefix length (1 to 4 bytes), by a hash of that
// prefix with ASCII letters folded.  A bucket's members are sorted by their
// bytes, so that the ones that occur at a place are found by a binary
// search and a walk up `parent`, however many share the prefix.
struct PrefixTable {
  uint32_t prefix_mask = 0;
  std::vector<uint8_t> hit;        // 1 for the hashes that occur
  std::vector<uint8_t> long_only;  // 1: the bucket's patterns are all long
  std::vector<uint32_t> first;     // bucket start in `members`, by hash
  struct Member {
    // The pattern's first 16 bytes as two numbers, first byte highest.
    uint64_t key[2];
    uint32_t pattern;
    uint32_t size;  // of the pattern's bytes
    uint32_t tail;  // where its bytes past the 16th start in `tails`
    // The member before it in its bucket that is the longest of those that
    // are a prefix of it, or kNoMember.
    uint32_t parent;
    // The lowest pattern number of the member and the chain of its
    // parents, and of the ASCII ones among them (kNoMember: none).
    uint32_t chain_best;
    uint32_t chain_best_ascii;
  };
  static constexpr uint32_t kNoMember = UINT32_MAX;
  std::vector<Member> members;       // by bucket, each sorted by bytes
  std::vector<unsigned char> tails;  // the members' bytes past their 16th

  // Where a bucket holds many members (thousands of names can start with
  // the same four bytes), the members that start with the same 8, 12 or 16
  // bytes, which its order keeps together, are found through a hash of
  // those bytes: the runs of 8 in the big buckets, of 12 in the big runs of
  // 8, of 16 in the big runs of 12; and each member shorter than 8 bytes of
  // a big bucket, as a run of its own length that starts with it.  An entry
  // is told from others by the first member of its run.
  struct Run {
    // Bits of the hash, the number of bytes shared in the lowest byte.
    uint32_t check = 0;
    uint32_t begin = 0, end = 0;  // in `members`; end 0: an empty slot
  };
  std::vector<Run> runs;  // open addressing, empty when no bucket is big
  int run_shift = 64;     // 64 minus the bits of a hash into `runs`
  uint32_t indexed_from = UINT32_MAX;  // members of a bucket that is big
  uint8_t short_lengths = 0;  // bit l set: a member of l < 8 bytes is a run
};

class KeywordTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The members a bucket needs to be searched through its runs.
  static constexpr uint32_t kIndexedBucket = 16;

  // Lower-cases the keywords, drops empty ones and repeats (in time and
  // memory linear in the keywords' total length, but for the sort of each
  // bucket).  Buckets of `indexed_from` members or more are searched
  // through the runs of their members that start alike (PrefixTable::Run).
  explicit KeywordTable(const std::vector<std::string>& keywords,
                        uint32_t indexed_from = kIndexedBucket);

  const std::vector<Pattern>& patterns() const { return patterns_; }
  const std::vector<PrefixTable>& tables() const { return tables_; }

  // Some keyword lower-cases to something that is not ASCII: every byte
  // >= 0x80 is then special.  Otherwise only the lead bytes of U+0130 and
  // U+212A are (0xC4, 0xE2), the two characters whose lower-case forms
  // hold ASCII letters.  A special byte sends its line to be resolved.
  bool any_high_byte_special() const { return any_high_byte_special_; }
  bool is_special(unsigned char b) const {
    return any_high_byte_special_ ? b >= 0x80 : (b == 0xC4 || b == 0xE2);
  }

  // The pattern that occurs at t[at] (ASCII letters folded) with the
  // lowest number below `limit`, or kNone; with `ascii_only`, ASCII
  // patterns only.  A plain number, not an optional: it comes back from
  // the call in a register, where an optional's flag, stored apart and
  // read back with the number, stalled every caller.
  uint32_t best_index_at(const unsigned char* t, size_t n, size_t at,
                         size_t limit, bool ascii_only = false) const;
  // The lowest pattern number (of ASCII patterns only, with `ascii_only`)
  // that occurs at t[at] among the members of `table`'s bucket for hash h,
  // or kNone.
  uint32_t best_in_bucket(const PrefixTable& table, uint32_t h,
                          const unsigned char* t, size_t n, size_t at,
                          bool ascii_only) const;
  // Bit k set when t[k] may start a pattern, by the prefix tables; reads
  // t[0, 19).
  uint32_t prefix_mask16(const unsigned char* t) const;
  // The first place at + k, for bit k of `m`, that holds a special byte
  // (bit k of `special`) or where a pattern occurs.
  // The filters ask once per step of 16 or 32 places, and the mask is
  // mostly empty: that case is settled here, without a call.
  std::optional<size_t> first_in_mask(const unsigned char* t, size_t n,
                                      size_t at, uint32_t m,
                                      uint32_t special) const {
    if (m == 0) return std::nullopt;
    return first_in_nonzero_mask(t, n, at, m, special);
  }
  // The first place in t[at, n) that holds a special byte or where a
  // pattern occurs, a byte at a time, or n: the ends of the filters.
  size_t next_bytewise(const unsigned char* t, size_t at, size_t n) const;

  // Patterns of kLongBytes or more bytes are long; each is also known by a
  // hash of its first 8, 12 or 16 bytes (as many as it has, with their 0x20
  // bit set).  Where a prefix bucket holds long patterns only, a place is
  // compared with them only when one of those hashes of its own bytes is
  // known: many keywords that start alike (names that share a first name)
  // then cost one look-up at the places where only their start occurs.
  static constexpr size_t kLongBytes = 8;
  // False when no long pattern can occur at t[at] (t[at, n) is readable).
  bool may_start_long(const unsigned char* t, size_t n, size_t at) const;

 private:
  std::optional<size_t> first_in_nonzero_mask(const unsigned char* t, size_t n,
                                              size_t at, uint32_t m,
                                              uint32_t special) const;

  std::vector<Pattern> patterns_;
  std::vector<PrefixTable> tables_;
  // Bit h set when a long pattern's hash of its first 8, 12 or 16 bytes is
  // h; bit 0, 1, 2 of fingerprint_lengths_ set when some pattern's is of 8,
  // 12, 16 bytes.
  std::vector<uint64_t> fingerprints_;
  int fingerprint_bits_ = kHashBits;
  uint8_t fingerprint_lengths_ = 0;
  bool any_high_byte_special_ = false;
};

}  // namespace pennowick
