/*
 * Writes parts of a source to a scratch file as they come in and later serves the whole from both.
 * keep() may run on several threads: mutex_ guards the parts and the running sums, while the write
 * itself runs unlocked. kept() and read_at() take no lock, so they belong after the last keep()
 * has returned.
 */
#include "evidence/scratch_copy.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string_view>
#include <utility>

#include "common/errors.h"

namespace trewint {

bool worth_keeping(double writing_seconds, double reading_seconds) {
  // Writing w and reading back w / 3 cost 4/3 w, which is below r when w < 0.75 r: for r = 1, 0.74
  // passes and 0.76 does not.
  return writing_seconds < 0.75 * reading_seconds;
}

ScratchCopy::ScratchCopy(const std::string& folder, ByteSource& source,
                         std::function<double()> reading_seconds,
                         uint64_t stretch)
    : source_(source),
      reading_seconds_(std::move(reading_seconds)),
      stretch_(stretch) {
  try {
    file_ = std::make_unique<common::ScratchFile>(folder);
  } catch (const common::OutputError&) {
    // The source is read twice instead.
  }
}

void ScratchCopy::keep(uint64_t offset, const unsigned char* bytes,
                       size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_ || stopped_ || size == 0) return;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    file_->write_at(
        offset, std::string_view(reinterpret_cast<const char*>(bytes), size));
  } catch (const common::OutputError&) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    return;
  }
  const std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded only once written, so read_at() finds no part whose bytes are missing from the file.
  parts_[offset] = offset + size;
  stretch_bytes_ += size;
  stretch_writing_ += spent.count();
  if (stretch_bytes_ >= stretch_) {
    const double reading = reading_seconds_();
    // The reading time is a running total, so this stretch's share is the difference from its
    // start.
    if (!worth_keeping(stretch_writing_, reading - stretch_reading_from_)) {
      stopped_ = true;
    }
    stretch_bytes_ = 0;
    stretch_writing_ = 0;
    stretch_reading_from_ = reading;
  }
}

ByteSource* ScratchCopy::kept(uint64_t size) {
  if (parts_.empty()) file_.reset();
  if (!file_) return nullptr;
  size_ = size;
  return this;
}

size_t ScratchCopy::read_at(uint64_t offset, char* buffer, size_t size) {
  if (offset >= size_) return 0;
  const size_t n =
      static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    // The part before the first one that starts past `at` is the one that can hold it: with 0 to
    // 2000 kept, a read of 4 at 1998 takes 2 here and 2 from the source.
    auto next = parts_.upper_bound(at);
    if (next != parts_.begin() && std::prev(next)->second > at) {
      const size_t take = static_cast<size_t>(
          std::min<uint64_t>(n - done, std::prev(next)->second - at));
      if (file_->read_at(at, buffer + done, take) != take) {
        throw common::InputError(
            "a scratch file ended before the bytes written to it");
      }
      done += take;
    } else {
      const uint64_t until = next == parts_.end() ? size_ : next->first;
      const size_t take =
          static_cast<size_t>(std::min<uint64_t>(n - done, until - at));
      const size_t got = source_.read_at(at, buffer + done, take);
      done += got;
      if (got < take) break;
    }
  }
  return done;
}

}  // namespace trewint
