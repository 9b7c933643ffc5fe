// The keyword search behind the scan.  It works on whole blocks of lines: a
// quick pass with ASCII case folding finds the places where a line may hold
// a match, and only the lines around them are resolved by the full rules of
// Matcher (first keyword in list order, its first occurrence, compared after
// the Unicode default lower-casing).  The quick pass is one of three: for up
// to four keywords, two rare bytes of each compared 16 or 32 places at a
// time; for up to 40 keywords of three bytes or more, when the processor has
// AVX2, nibble tables of their first three bytes looked up 32 places at a
// time; otherwise a hash of the four bytes at each place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cpu.h"
#include "pennowick/matcher.h"

namespace pennowick {

class KeywordSearch {
 public:
  explicit KeywordSearch(const std::vector<std::string>& keywords);

  bool empty() const { return patterns_.empty(); }

  // The first offset in text[from, n) where the line around it has to be
  // resolved with find_in_line, or n when there is none.  That is where a
  // keyword occurs with ASCII case folding, or where a byte stands that may
  // let the line match beyond what ASCII folding sees.  Before the offset
  // returned, no keyword occurs with ASCII case folding.
  size_t next_candidate(const char* text, size_t from, size_t n) const;

  // The match in one line of well-formed UTF-8 (without its line end).
  // `from` is a byte offset in the line before which no keyword occurs with
  // ASCII case folding (as next_candidate tells), or 0.
  std::optional<Match> find_in_line(std::string_view line, size_t from = 0);

 private:
  struct Pattern {
    std::string bytes;  // the lower-cased keyword, UTF-8
    size_t keyword;     // index in the keyword list
    size_t length;      // in code points
    bool ascii;
  };
  // Keywords are bucketed by a hash of their first (up to) four bytes,
  // ASCII letters folded; one table per prefix length 1 to 4.
  struct PrefixTable {
    uint32_t prefix_mask = 0;
    std::vector<uint8_t> hit;       // 1 for the hashes that occur
    std::vector<uint32_t> first;    // bucket start in `members`, by hash
    std::vector<uint32_t> members;  // pattern numbers
  };
  // A filter for a few keywords: two bytes of the keyword at fixed
  // offsets, compared 16 positions at a time.
  struct PairProbe {
    uint32_t pattern;
    uint32_t offset1, offset2;
    uint8_t byte1, byte2;  // lower-case
    uint8_t fold1, fold2;  // 0x20 for letters, else 0
  };
  struct Found {
    uint32_t pattern;
    size_t at;
  };

  bool matches_at(const unsigned char* t, size_t available,
                  const Pattern& p) const;
  // The pattern that occurs at t[at] with the lowest keyword index, if any;
  // `limit` is that of the best found so far.
  std::optional<uint32_t> best_at(const unsigned char* t, size_t n, size_t at,
                                  size_t limit, bool ascii_only = false) const;
  // The first place at + k, for bit k of `m`, that holds a special byte
  // (bit k of `special`) or where a keyword occurs with ASCII folding.
  std::optional<size_t> first_in_mask(const unsigned char* t, size_t n,
                                      size_t at, uint32_t m,
                                      uint32_t special) const;
  // next_candidate a byte at a time, for the ends of the passes.
  size_t next_bytewise(const unsigned char* t, size_t at, size_t n) const;
  // Takes the keywords at places at + k, for bit k of `m`, into `found`
  // when they come before `limit` in the list; true once keyword 0 is in.
  bool best_in_mask(const unsigned char* t, size_t n, size_t at, uint32_t m,
                    bool ascii_only, std::optional<Found>& found,
                    size_t& limit) const;
  std::optional<Found> scan_folded(const unsigned char* t, size_t n,
                                   size_t from, bool ascii_only) const;
  bool may_hold_non_ascii_keyword(const unsigned char* t, size_t from,
                                  size_t n) const;
  size_t next_by_pairs(const unsigned char* t, size_t from, size_t n) const;
  static size_t skip_quiet_avx2(const unsigned char* t, size_t at, size_t n,
                                const PairProbe* probes, size_t count,
                                size_t reach);
  size_t next_by_hash(const unsigned char* t, size_t from, size_t n) const;
  // The nibble-table pass (AVX2 only).
  size_t next_by_teddy(const unsigned char* t, size_t from, size_t n) const;
  uint32_t teddy_mask32(const unsigned char* p) const;
  uint32_t special_mask16(const unsigned char* t) const;
  // Bit k set when t[k] may start a keyword, by the prefix tables; reads
  // t[0, 19).
  uint32_t prefix_mask16(const unsigned char* t) const;
#ifdef COMMON_HAVE_SSE2
  __m128i special16(const unsigned char* t) const;
#endif
  bool is_special(unsigned char b) const;

  std::vector<Pattern> patterns_;
  std::vector<PrefixTable> tables_;
  std::vector<PairProbe> probes_;
  bool avx2_ = false;  // the skipping loops may use AVX2
  // Nibble tables for up to a few dozen keywords, with AVX2: bit b of
  // teddy_[j][0][x & 15] and teddy_[j][1][x >> 4] is set when a keyword of
  // bucket b has the byte x (its 0x20 bit set) at offset j, for offsets
  // below teddy_bytes_.
  uint8_t teddy_[4][2][16] = {};
  size_t teddy_bytes_ = 0;
  bool use_teddy_ = false;
  bool use_probes_ = false;  // else the prefix tables filter
  size_t probe_reach_ = 0;   // bytes a probe reads past its position
  // Some keyword lower-cases to something that is not ASCII: every line
  // with a byte >= 0x80 is then lower-cased in full.  Otherwise only lines
  // with U+0130 or U+212A are, the two characters whose lower-case forms
  // hold ASCII letters.
  bool full_for_non_ascii_ = false;
  // Which of those lines: for each keyword that is not ASCII, the line as
  // read must hold a character whose lower-case form is the keyword's first
  // character that is not ASCII.  These are those characters, in UTF-8
  // packed into a number, sorted; `trigger_leads_` marks their first bytes.
  // When a keyword's such character is one the rule cannot serve (U+0307,
  // which U+0130 brings in), every line is lower-cased in full.
  std::vector<uint32_t> triggers_;
  bool trigger_leads_[256] = {};
  bool lower_every_non_ascii_line_ = false;

  std::u32string decoded_;
  std::vector<uint32_t> index_;
  std::string lowered_;
};

}  // namespace pennowick
