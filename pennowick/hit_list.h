// The hit list: the hit lines of a scan, in order.  They are kept as the
// text of the hits file itself (every hit line followed by the line end),
// in pieces of one block of the listing each, so that a hit line is not an
// allocation of its own and the hits file is written straight from memory.
// A hit line reads "Line {n}: ...{window}...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pennowick/match.h"

namespace pennowick {

class HitList {
 public:
  // A run of hit lines, each followed by the list's line end.
  struct Piece {
    std::string text;
    std::vector<size_t> starts;  // offset of each hit line in `text`

    size_t size() const { return starts.size(); }
    // Empties the piece, keeping its memory for the next.
    void clear() {
      text.clear();
      starts.clear();
    }
    // Appends the hit line for line `number` (well-formed UTF-8, without
    // its line end) and its match, then `eol`.  The window is `context`
    // code points on each side of the match (a negative context counts as
    // 0), cut from the line and trimmed.
    void add(uint64_t number, std::string_view line, const Match& match,
             int64_t context, std::string_view eol);
    // Hit line k without its line end, `eol_size` long.
    std::string_view line(size_t k, size_t eol_size) const {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
      return std::string_view(text).substr(starts[k],
                                           end - eol_size - starts[k]);
    }
  };

  // `eol` ends every hit line in the text: the platform's line end for the
  // hits file.
  explicit HitList(std::string_view eol);
  // A list of the given hit lines (without line ends).
  HitList(const std::vector<std::string>& lines, std::string_view eol);

  size_t size() const {
    return pieces_.empty() ? 0 : first_.back() + pieces_.back().size();
  }
  bool empty() const { return pieces_.empty(); }
  std::string_view eol() const { return eol_; }

  // Appends the lines of `piece`, which end in eol().
  void append(Piece piece);

  const std::vector<Piece>& pieces() const { return pieces_; }
  // Hit line i (from 0), without its line end.  Takes O(log pieces).
  std::string_view operator[](size_t i) const;
  // Copies of the hit lines, without line ends.
  std::vector<std::string> lines() const;

 private:
  std::string eol_;
  std::vector<Piece> pieces_;
  std::vector<size_t> first_;  // number of hit lines before each piece
};

}  // namespace pennowick
