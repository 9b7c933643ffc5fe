#include "ntfs/utf16.h"

#include "common/text.h"

namespace trewint {

void append_utf16le_as_utf8(const unsigned char* p, size_t units,
                            std::string& out) {
  size_t i = 0;
  // Most names are ASCII: copy those a unit at a time without branching
  // into the general case.
  while (i < units && p[2 * i + 1] == 0 && p[2 * i] < 0x80) {
    out.push_back(static_cast<char>(p[2 * i]));
    ++i;
  }
  for (; i < units; ++i) {
    char32_t c = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (c >= 0xD800 && c <= 0xDFFF) {
      char32_t low = 0;
      if (c <= 0xDBFF && i + 1 < units) {
        low = static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
      }
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      common::append_utf8(c, out);
    }
  }
}

}  // namespace trewint
