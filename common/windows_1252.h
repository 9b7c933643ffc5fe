// Text in Windows-1252 (the "ANSI" code page of Western European Windows),
// read from files written in it whatever the system the program runs on.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The code point of `byte` in Windows-1252, or 0xFFFFFFFF for the five
// bytes it leaves undefined: 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
char32_t windows_1252_code_point(unsigned char byte);

// Appends `bytes`, read as Windows-1252, to `out` as UTF-8.  Each of the
// five undefined bytes becomes the four characters "\xNN" (as byte_escape
// writes them), so that what stood there is kept and seen; every other byte
// becomes its character, control characters included.
void append_windows_1252_as_utf8(std::string_view bytes, std::string& out);

}  // namespace common
