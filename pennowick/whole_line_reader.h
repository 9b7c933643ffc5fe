// Reading a stream (a pipe, a small file) in blocks of whole lines.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "common/platform.h"

namespace pennowick {

// Reads a file in blocks, drops ill-formed UTF-8 and hands over the text
// read so far that ends at a line end (at the end of the file, whatever is
// left), so that no line is split between two handovers.  Memory: one line
// and a block, and the buffer handed over.
class WholeLineReader {
 public:
  // Reads `in` (which must outlive the reader) `block_size` bytes at a
  // time (at least 1).
  WholeLineReader(common::InputFile& in, size_t block_size);
  // Reads through `read`, which fills up to `size` bytes of its buffer and
  // returns how many, 0 at the end (and throws what the source throws).
  using Read = std::function<size_t(char* buffer, size_t size)>;
  WholeLineReader(Read read, size_t block_size);

  // Puts the next text in out[0, size), reusing the memory of `out`;
  // false when the file is done.  Throws common::InputError when the file
  // cannot be read.
  bool next(std::vector<char>& out, size_t& size);

  // Bytes read from the file so far.
  unsigned long long bytes_read() const { return done_; }

 private:
  Read read_;
  size_t block_size_;
  // buf_[0, have_) holds the unfinished last line of the text so far, then
  // what is read next.
  std::vector<char> buf_;
  size_t have_ = 0;
  size_t checked_ = 0;  // buf_[0, checked_) is well-formed UTF-8
  unsigned long long done_ = 0;
  bool finished_ = false;
};

}  // namespace pennowick
