#include "common/win_text.h"

#include <windows.h>

namespace common {

std::wstring utf8_to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), n);
  return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      out.data(), n, nullptr, nullptr);
  return out;
}

bool ansi_to_wide(std::string_view bytes, std::wstring& out,
                  size_t* bad_offset) {
  out.clear();
  if (bytes.empty()) return true;
  UINT cp = GetACP();
  int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(),
                              static_cast<int>(bytes.size()), nullptr, 0);
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(),
                        static_cast<int>(bytes.size()), out.data(), n);
    return true;
  }
  // Find the first character that does not decode, one character (one
  // byte, or two for a lead byte of a double-byte code page) at a time.
  for (size_t i = 0; i < bytes.size();) {
    size_t len = IsDBCSLeadByteEx(cp, static_cast<BYTE>(bytes[i])) ? 2 : 1;
    if (i + len > bytes.size() ||
        MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + i,
                            static_cast<int>(len), nullptr, 0) <= 0) {
      *bad_offset = i;
      return false;
    }
    i += len;
  }
  *bad_offset = 0;
  return false;
}

std::string wide_to_ansi(std::wstring_view wide) {
  if (wide.empty()) return {};
  UINT cp = GetACP();
  int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()),
                      out.data(), n, nullptr, nullptr);
  return out;
}

std::string trim_utf8_message(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace common
