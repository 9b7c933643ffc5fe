/*
 * Writes the parts of a source to a scratch file while timing the writes, and hands the file back
 * as a ByteSource if no part was lost. Once `dropped_` is set, later parts are skipped and kept()
 * gives nullptr. The counters and the flag are atomic, but kept() changes `file_` and `size_`
 * without a lock, so each keep() must have returned before it is called.
 */
#include "trewint/scratch_copy.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "common/errors.h"

namespace trewint {

bool worth_keeping(uint64_t kept, uint64_t trial, double writing_seconds,
                   double reading_seconds) {
  return kept <= trial || writing_seconds < reading_seconds;
}

ScratchCopy::ScratchCopy(const std::string& folder,
                         std::function<double()> reading_seconds,
                         uint64_t trial)
    : reading_seconds_(std::move(reading_seconds)), trial_(trial) {
  try {
    file_ = std::make_unique<common::ScratchFile>(folder);
  } catch (const common::OutputError&) {
    // The source is read twice instead.
  }
}

void ScratchCopy::keep(uint64_t offset, const unsigned char* bytes,
                       size_t size) {
  if (!file_ || dropped_) return;
  const auto start = std::chrono::steady_clock::now();
  try {
    file_->write_at(
        offset, std::string_view(reinterpret_cast<const char*>(bytes), size));
  } catch (const common::OutputError&) {
    dropped_ = true;
    return;
  }
  const uint64_t spent = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now() - start)
          .count());
  // Uses the sum that += returns, so the total includes this part even when other threads add
  // theirs.
  const uint64_t kept = kept_bytes_ += size;
  const uint64_t writing = writing_nanoseconds_ += spent;
  if (!worth_keeping(kept, trial_, static_cast<double>(writing) * 1e-9,
                     reading_seconds_())) {
    dropped_ = true;
  }
}

ByteSource* ScratchCopy::kept(uint64_t size) {
  if (dropped_) file_.reset();  // what was kept is of no use: let it go
  if (!file_) return nullptr;
  size_ = size;
  return this;
}

size_t ScratchCopy::read_at(uint64_t offset, char* buffer, size_t size) {
  // Must come before the subtraction below, which would wrap for an offset past the end.
  if (offset >= size_) return 0;
  return file_->read_at(
      offset, buffer,
      static_cast<size_t>(std::min<uint64_t>(size, size_ - offset)));
}

}  // namespace trewint
