#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "common/big_memory.h"

namespace common {

BigMemory::BigMemory(size_t size) {
  // A mapping one large page longer than asked, so that its start can be
  // put on a large page's boundary: only whole aligned large pages can be
  // backed by one.
  size_ = (size + kLargePage - 1) / kLargePage * kLargePage;
  if (size_ < size) throw std::bad_alloc();
  if (size_ == 0) size_ = kLargePage;
  mapped_ = size_ + kLargePage;
  if (mapped_ < size_) throw std::bad_alloc();
  void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  mapping_ = p;
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
  data_ = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: without large pages the memory works all the same.
  ::madvise(data_, size_, MADV_HUGEPAGE);
#endif
}

BigMemory::~BigMemory() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
}

}  // namespace common
