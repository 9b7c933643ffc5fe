// Test-only: little-endian writes, for building and corrupting on-disk
// structures byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common::testing {

inline void put_u16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void put_u32(std::string& s, size_t at, uint32_t v) {
  put_u16(s, at, static_cast<uint16_t>(v));
  put_u16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
inline void put_u64(std::string& s, size_t at, uint64_t v) {
  put_u32(s, at, static_cast<uint32_t>(v));
  put_u32(s, at + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace common::testing
