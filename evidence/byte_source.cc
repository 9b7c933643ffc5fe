/*
 * Implements reads from a file, from memory and from a window of another source. The memory and
 * slice reads return 0 at or past their end and trim longer requests, while file reads go to the
 * file unchanged.
 */
#include "evidence/byte_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/errors.h"

namespace trewint {

FileSource::FileSource(const std::string& path) : file_(path) {
  auto size = file_.size();
  if (!size) {
    throw common::InputError("cannot read '" + path +
                             "': its size cannot be told");
  }
  size_ = *size;
}

FileSource::FileSource(const std::string& path, uint64_t size)
    : file_(path), size_(size) {}

size_t FileSource::read_at(uint64_t offset, char* buffer, size_t size) {
  return file_.read_at(offset, buffer, size);
}

size_t MemorySource::read_at(uint64_t offset, char* buffer, size_t size) {
  if (offset >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

SliceSource::SliceSource(std::unique_ptr<ByteSource> whole, uint64_t offset,
                         uint64_t size)
    : whole_(std::move(whole)), offset_(offset) {
  const uint64_t total = whole_->size();
  // Compares with total - offset because offset + size could overflow; of 10 bytes, a slice at 8
  // asking for 5 gets 2.
  size_ = offset >= total ? 0 : std::min(size, total - offset);
}

size_t SliceSource::read_at(uint64_t offset, char* buffer, size_t size) {
  if (offset >= size_) return 0;
  const size_t n =
      static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  // Stays inside the parent too, because the constructor cut size_ to what lies past offset_.
  return whole_->read_at(offset_ + offset, buffer, n);
}

}  // namespace trewint
