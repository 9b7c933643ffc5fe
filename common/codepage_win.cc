#include <windows.h>

#include <string>

#include "common/codepage.h"
#include "common/text.h"
#include "common/win_text.h"

namespace common {
namespace {

std::wstring to_utf16(char32_t c) {
  std::wstring units;
  if (c < 0x10000) {
    units += static_cast<wchar_t>(c);
  } else {
    char32_t v = c - 0x10000;
    units += static_cast<wchar_t>(0xD800 + (v >> 10));
    units += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
  }
  return units;
}

// Encodes `wide` in `cp` without best-fit substitutes.  Returns false when
// a character had no exact counterpart (or the conversion failed).
bool encode_exactly(UINT cp, std::wstring_view wide, std::string& out) {
  if (wide.empty()) return true;
  BOOL used_default = FALSE;
  const int wide_size = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size,
                              nullptr, 0, nullptr, &used_default);
  if (n <= 0 || used_default) return false;
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(n));
  WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size,
                      out.data() + start, n, nullptr, nullptr);
  return true;
}

}  // namespace

std::string encode_system_text_escaped(std::string_view utf8) {
  const UINT cp = GetACP();
  if (cp == CP_UTF8) return std::string(utf8);
  std::string out;
  if (encode_exactly(cp, utf8_to_wide(utf8), out)) return out;
  return encode_escaped(utf8, [cp](char32_t c, std::string& bytes) {
    return encode_exactly(cp, to_utf16(c), bytes);
  });
}

std::string decode_system_output(std::string_view bytes) {
  const UINT cp = GetACP();
  if (cp == CP_UTF8) return decode_utf8_escaped(bytes);
  std::wstring wide;
  size_t bad = 0;
  if (ansi_to_wide(bytes, wide, &bad)) return wide_to_utf8(wide);

  // Some bytes do not decode: go character by character (one byte, or two
  // after a lead byte of a double-byte code page) and escape what fails.
  wide.clear();
  wide.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {  // the ASCII range is the same in every ANSI page
      wide += static_cast<wchar_t>(byte);
      ++i;
      continue;
    }
    size_t len = IsDBCSLeadByteEx(cp, byte) ? 2 : 1;
    wchar_t units[4];
    int n = 0;
    if (i + len <= bytes.size()) {
      n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + i,
                              static_cast<int>(len), units, 4);
    }
    if (n > 0) {
      wide.append(units, static_cast<size_t>(n));
      i += len;
    } else {
      std::string escape = byte_escape(byte);
      wide.append(escape.begin(), escape.end());
      ++i;
    }
  }
  return wide_to_utf8(wide);
}

}  // namespace common
