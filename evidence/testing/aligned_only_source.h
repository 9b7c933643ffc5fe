// Test-only: bytes in memory that, like a Windows volume handle, refuse
// every read that is not in whole sectors into a sector-aligned buffer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "evidence/byte_source.h"

namespace trewint::testing {

class AlignedOnlySource : public ByteSource {
 public:
  AlignedOnlySource(std::string_view bytes, uint32_t sector)
      : inner_(bytes), sector_(sector) {}
  uint64_t size() const override { return inner_.size(); }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    if (offset % sector_ || size % sector_ ||
        reinterpret_cast<uintptr_t>(buffer) % sector_) {
      throw std::logic_error("unaligned read of " + std::to_string(size) +
                             " bytes at " + std::to_string(offset));
    }
    ++reads;
    return inner_.read_at(offset, buffer, size);
  }
  int reads = 0;

 private:
  MemorySource inner_;
  uint32_t sector_;
};

}  // namespace trewint::testing
