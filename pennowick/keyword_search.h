// The keyword search behind the scan.  It works on whole blocks of lines: a
// quick pass with ASCII case folding (a candidate filter) finds the places
// where a line may hold a match, and only the lines around them are
// resolved by the full rules (first keyword in list order, its first
// occurrence, compared after the Unicode default lower-casing).
//
// The keywords are compiled once; the search is then read only and may be
// shared by threads, each with a Scratch of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pennowick/match.h"

namespace pennowick {

// The quick pass that picks out candidate places.
enum class CandidateFilter {
  // By the keywords: byte pairs for up to four ASCII keywords; nibble
  // tables for up to 40 keywords of three bytes or more when the processor
  // has AVX2; hashed windows up to 256 keywords; prefix hashes beyond.
  kAutomatic,
  // Two rare bytes of each ASCII keyword, compared 16 or 32 places at a
  // time.  Serves any keywords.
  kBytePairs,
  // A hash of the four bytes at each place.  Serves any keywords.
  kHashedWindows,
  // Nibble tables of the first three or four bytes of every keyword,
  // looked up 32 places at a time.  Serves keywords whose lower-case forms
  // are three bytes or longer, and only while AVX2 is in use.
  kNibbleTables,
  // A hash of the first eight (or four, or fewer) bytes of every keyword,
  // in a bit table sized to the list, looked up at each place.  Serves any
  // keywords; made for thousands of them.
  kPrefixHashes,
};

// The filter's name, for messages.
const char* filter_name(CandidateFilter filter);

class KeywordSearch {
 public:
  // Room for lower-casing a line; one for each thread that resolves lines.
  class Scratch {
   private:
    friend class KeywordSearch;
    std::u32string decoded_;
    std::vector<uint32_t> index_;
    std::string lowered_;
  };

  // Compiles `keywords` (well-formed UTF-8; empty ones never match) for
  // `filter`.  Throws std::invalid_argument when a filter other than
  // kAutomatic is asked for and cannot serve these keywords (can_serve).
  explicit KeywordSearch(const std::vector<std::string>& keywords,
                         CandidateFilter filter = CandidateFilter::kAutomatic);
  ~KeywordSearch();
  KeywordSearch(const KeywordSearch&) = delete;
  KeywordSearch& operator=(const KeywordSearch&) = delete;

  // True when `filter` can serve `keywords` now (with AVX2 in use or not,
  // as common::use_avx2 says).
  static bool can_serve(CandidateFilter filter,
                        const std::vector<std::string>& keywords);

  // True when no keyword can match.
  bool empty() const;
  // The filter in use: never kAutomatic.
  CandidateFilter filter() const;

  // The first offset in text[from, n) where the line around it has to be
  // resolved with find_in_line, or n when there is none.  That is where a
  // keyword occurs with ASCII case folding, or where a byte stands that may
  // let the line match beyond what ASCII folding sees (a line that holds a
  // keyword that is not ASCII holds such a byte).  Before the offset
  // returned, no ASCII keyword occurs with ASCII case folding.
  size_t next_candidate(const char* text, size_t from, size_t n) const;

  // The match in one line of well-formed UTF-8 (without its line end).
  // `from` is a byte offset in the line before which no ASCII keyword
  // occurs with ASCII case folding (as next_candidate tells), or 0.
  std::optional<Match> find_in_line(std::string_view line, size_t from,
                                    Scratch& scratch) const;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;
};

}  // namespace pennowick
