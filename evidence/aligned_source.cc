/*
 * Serves reads of any span from a source that takes only whole aligned sectors. Each read is first
 * trimmed to the source's end, then passed straight on if aligned, or else copied piece by piece
 * out of a buffer allocated for that call. Calls share nothing but the inner source.
 */
#include "evidence/aligned_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace trewint {
namespace {

// Bytes of the bounce buffer.
constexpr size_t kBounce = 1u << 20;

struct AlignedFree {
  std::align_val_t alignment;
  void operator()(char* p) const { ::operator delete[](p, alignment); }
};

}  // namespace

AlignedSource::AlignedSource(std::unique_ptr<ByteSource> inner, uint32_t sector)
    : inner_(std::move(inner)), sector_(sector) {}

size_t AlignedSource::read_at(uint64_t offset, char* buffer, size_t size) {
  const uint64_t total = inner_->size();
  if (offset >= total || size == 0) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, total - offset));
  const uint64_t mask = sector_ - 1;
  if ((offset & mask) == 0 && (size & mask) == 0 &&
      (reinterpret_cast<uintptr_t>(buffer) & mask) == 0) {
    return inner_->read_at(offset, buffer, size);
  }
  // As large as the read needs, up to kBounce.
  const uint64_t span = ((offset & mask) + size + mask) & ~mask;
  // A multiple of the sector either way, so rounding up in the loop never passes the buffer's end.
  const size_t bounce_size = static_cast<size_t>(
      std::min<uint64_t>(span, std::max<size_t>(kBounce, sector_)));
  const std::align_val_t alignment{sector_};
  std::unique_ptr<char[], AlignedFree> bounce(
      static_cast<char*>(::operator new[](bounce_size, alignment)),
      AlignedFree{alignment});
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const uint64_t first = at & ~mask;
    // With 512-byte sectors, offset 511 and size 2 give first 0, skip 511 and whole 1024; later
    // passes start on a sector, with skip 0.
    const size_t skip = static_cast<size_t>(at - first);
    const size_t want = std::min(size - done, bounce_size - skip);
    const size_t whole = static_cast<size_t>((skip + want + mask) & ~mask);
    const size_t got = inner_->read_at(first, bounce.get(), whole);
    // None of the wanted bytes arrived, and got - skip would wrap around below zero.
    if (got <= skip) break;
    const size_t n = std::min(want, got - skip);
    std::memcpy(buffer + done, bounce.get() + skip, n);
    done += n;
    if (n < want) break;
  }
  return done;
}

}  // namespace trewint
