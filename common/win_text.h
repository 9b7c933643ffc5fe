// Conversions between UTF-8, UTF-16 and the ANSI code page, for the Windows
// implementation of the platform boundary.  Windows only.
#pragma once

#include <string>
#include <string_view>

namespace common {

std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);

// Decodes bytes in the ANSI code page.  Returns false, with the offset of
// the first byte that cannot be decoded in `*bad_offset`, when there is one.
bool ansi_to_wide(std::string_view bytes, std::wstring& out,
                  size_t* bad_offset);

// Encodes in the ANSI code page; characters it cannot hold become '?'.
std::string wide_to_ansi(std::wstring_view wide);

// Removes the line end that system messages carry.
std::string trim_utf8_message(std::string text);

}  // namespace common
