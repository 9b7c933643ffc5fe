#include <windows.h>

#include <new>

#include "common/big_memory.h"

namespace common {

// Large pages on Windows need a privilege that a program run by an
// examiner does not hold, so this is committed memory of ordinary pages;
// the system backs each page when it is first touched.
BigMemory::BigMemory(size_t size) {
  size_ = (size + kLargePage - 1) / kLargePage * kLargePage;
  if (size_ < size) throw std::bad_alloc();
  if (size_ == 0) size_ = kLargePage;
  mapping_ =
      ::VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping_ == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(mapping_);
  mapped_ = size_;
}

BigMemory::~BigMemory() {
  if (mapping_ != nullptr) ::VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace common
