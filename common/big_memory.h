// Memory for data of many megabytes that is written once and kept: where
// the system can, it is backed by large pages, so that the first touch of
// fresh memory costs one page fault per 2 MiB rather than one per 4 KiB.
// Pages are taken from the system only as they are first touched.
#pragma once

#include <cstddef>

namespace common {

class BigMemory {
 public:
  // At least `size` bytes, not cleared.  Throws std::bad_alloc when the
  // system has no room for them.
  explicit BigMemory(size_t size);
  ~BigMemory();
  BigMemory(const BigMemory&) = delete;
  BigMemory& operator=(const BigMemory&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }

  // Large pages are this big (or smaller, where there are none).
  static constexpr size_t kLargePage = size_t{2} << 20;

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // what the system gave, to give back
  size_t mapped_ = 0;
};

}  // namespace common
