// Little-endian reads of on-disk fields; the caller keeps them inside the
// buffer.
#pragma once

#include <cstdint>

namespace common {

inline uint16_t load_u16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t load_u32(const unsigned char* p) {
  return static_cast<uint32_t>(load_u16(p)) |
         static_cast<uint32_t>(load_u16(p + 2)) << 16;
}
inline uint64_t load_u64(const unsigned char* p) {
  return static_cast<uint64_t>(load_u32(p)) |
         static_cast<uint64_t>(load_u32(p + 4)) << 32;
}

}  // namespace common
