// Finding and counting line ends in text: LF, CR LF and a lone CR each end
// a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pennowick {

// Number of line ends in t[0, n), where t[0] starts a line and t[n - 1]
// ends one or is inside a line (a CR at t[n - 1] counts).  Uses AVX2 when
// common::use_avx2 says so.
uint64_t count_line_ends(const char* t, size_t n);

// Offset of the first CR or LF in t[from, n), or n.
size_t find_line_end(const char* t, size_t from, size_t n);

// Offset just past the last CR or LF in t[from, to), or `from`.
size_t find_line_start(const char* t, size_t from, size_t to);

// Offset just past the last line end in t[0, n) that is sure to be one
// whole: a CR at the very end may yet be followed by LF.  0 when there is
// none.  t[0, from) is known to hold none, so a line longer than a block is
// not searched again with every block.
size_t end_of_whole_lines(const char* t, size_t from, size_t n);

// The line ends of a text counted at steps of about 4 KiB, so that the
// line ends before any place can be counted from a step near it.
class LineSteps {
 public:
  static constexpr size_t kStep = 4096;

  // Counts the line ends of t[0, n) and keeps the steps; returns the total.
  uint64_t count(const char* t, size_t n);

  // The line ends in t[0, p) of the text counted last, where p starts a
  // line: from the last step at or before p.
  uint64_t before(const char* t, size_t p) const;

 private:
  std::vector<size_t> at_;
  std::vector<uint64_t> before_;
};

}  // namespace pennowick
