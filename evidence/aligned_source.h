// Reads in whole sectors, for sources that take nothing else (a Windows
// volume or disk handle): every read handed on starts at a multiple of the
// sector size, is a multiple of it long and lands in a buffer aligned to
// it.
#pragma once

#include <cstdint>
#include <memory>

#include "evidence/byte_source.h"

namespace trewint {

class AlignedSource : public ByteSource {
 public:
  // `sector` is a power of two; `inner` is owned.
  AlignedSource(std::unique_ptr<ByteSource> inner, uint32_t sector);
  uint64_t size() const override { return inner_->size(); }
  // Any offset and size: a read already aligned goes straight through,
  // others through a bounce buffer of whole sectors.
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

 private:
  std::unique_ptr<ByteSource> inner_;
  uint32_t sector_;
};

}  // namespace trewint
