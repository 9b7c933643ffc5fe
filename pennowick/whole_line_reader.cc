#include "pennowick/whole_line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/text.h"
#include "pennowick/line_ends.h"

namespace pennowick {

WholeLineReader::WholeLineReader(common::InputFile& in, size_t block_size)
    : WholeLineReader(
          [&in](char* buffer, size_t size) { return in.read(buffer, size); },
          block_size) {}

WholeLineReader::WholeLineReader(Read read, size_t block_size)
    : read_(std::move(read)), block_size_(std::max<size_t>(block_size, 1)) {}

bool WholeLineReader::next(std::vector<char>& out, size_t& size) {
  while (!finished_) {
    if (buf_.size() - have_ < block_size_) buf_.resize(have_ + block_size_);
    size_t got = read_(buf_.data() + have_, block_size_);
    bool last = got == 0;
    done_ += got;
    // Only a CR at the end of the text checked before can be a line end
    // there: it waited for the LF that may follow.
    size_t unseen = checked_ > 0 ? checked_ - 1 : 0;
    common::Utf8Checked ok = common::drop_invalid_utf8_in_place(
        buf_.data(), checked_, have_ + got, last);
    checked_ = ok.valid;
    have_ = ok.end;
    finished_ = last;
    size_t whole =
        last ? checked_ : end_of_whole_lines(buf_.data(), unseen, checked_);
    if (whole == 0) continue;
    // The rest goes to the start of the other buffer, which becomes ours.
    size_t rest = have_ - whole;
    if (out.size() < rest) out.resize(rest);
    if (rest > 0) std::memcpy(out.data(), buf_.data() + whole, rest);
    std::swap(out, buf_);
    size = whole;
    have_ = rest;
    checked_ -= whole;
    return true;
  }
  return false;
}

}  // namespace pennowick
