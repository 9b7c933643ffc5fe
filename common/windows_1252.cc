#include "common/windows_1252.h"

#include "common/codepage.h"
#include "common/text.h"

namespace common {
namespace {

constexpr char32_t kUndefined = 0xFFFFFFFF;

// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char32_t kHigh[32] = {
    0x20AC, kUndefined, 0x201A,     0x0192, 0x201E, 0x2026, 0x2020,
    0x2021, 0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined,
    0x017D, kUndefined, kUndefined, 0x2018, 0x2019, 0x201C, 0x201D,
    0x2022, 0x2013,     0x2014,     0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, kUndefined, 0x017E,     0x0178,
};

}  // namespace

char32_t windows_1252_code_point(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

void append_windows_1252_as_utf8(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const char32_t code_point = windows_1252_code_point(byte);
    if (code_point == kUndefined) {
      out += byte_escape(byte);
    } else {
      append_utf8(code_point, out);
    }
  }
}

}  // namespace common
