// The hit list: the hit lines of a scan, in order.  They are kept as the
// text of the hits file itself (every hit line followed by the line end),
// in pieces of one block of the listing each, so that a hit line is not an
// allocation of its own and the hits file is written straight from memory.
// A hit line reads "Line {n}: ...{window}...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/big_memory.h"
#include "pennowick/match.h"

namespace pennowick {

// A run of hit lines, each followed by the list's line end, as it is
// built.
struct HitPiece {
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
    return std::string_view(text).substr(starts[k], end - eol_size - starts[k]);
  }
};

// A piece as it is kept once built: its text and offsets in a PieceMemory.
struct KeptPiece {
  std::string_view text;
  const size_t* starts = nullptr;  // offset of each hit line in `text`
  size_t count = 0;                // hit lines

  size_t size() const { return count; }
  // Hit line k without its line end, `eol_size` long.
  std::string_view line(size_t k, size_t eol_size) const {
    size_t end = k + 1 < count ? starts[k + 1] : text.size();
    return text.substr(starts[k], end - eol_size - starts[k]);
  }
};

// Memory that built pieces are kept in: regions of several megabytes,
// filled one after another (see common::BigMemory), so that the hit lines
// are neither allocations of their own nor fresh memory touched a small
// page at a time.  One thread fills it; a HitList may take it over.
class PieceMemory {
 public:
  // A copy of `piece`, valid as long as this memory (or the list that took
  // it over) is.
  KeptPiece keep(const HitPiece& piece);

 private:
  // `bytes` bytes at an offset that is a multiple of 8.
  char* take(size_t bytes);

  static constexpr size_t kRegion = size_t{8} << 20;

  std::vector<std::unique_ptr<common::BigMemory>> regions_;
  size_t used_ = 0;  // bytes taken from the last region
};

class HitList {
 public:
  using Piece = HitPiece;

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

  // Appends a copy of the lines of `piece`, which end in eol().
  void append(const Piece& piece);
  // Takes over `memory`, so that the pieces kept in it may be appended.
  void take(PieceMemory&& memory);
  // Appends the lines of `piece`, which end in eol() and are kept in
  // memory this list holds.
  void append(const KeptPiece& piece);

  const std::vector<KeptPiece>& pieces() const { return pieces_; }
  // Hit line i (from 0), without its line end.  Takes O(log pieces).
  std::string_view operator[](size_t i) const;
  // Copies of the hit lines, without line ends.
  std::vector<std::string> lines() const;

 private:
  std::string eol_;
  std::vector<KeptPiece> pieces_;
  std::vector<size_t> first_;  // number of hit lines before each piece
  PieceMemory memory_;         // pieces appended as copies
  std::vector<PieceMemory> taken_;
};

}  // namespace pennowick
