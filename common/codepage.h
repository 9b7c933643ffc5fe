// Text in the system code page, for files whose format says so (the run
// log) and for what child programs write: the ANSI code page on Windows,
// UTF-8 elsewhere.  Neither direction loses anything: a character the code
// page cannot hold, and a byte it cannot decode, become backslash escapes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace common {

// Encodes well-formed UTF-8 text in the system code page.  A character the
// code page cannot hold becomes "\xNN" (below U+0100), "\uNNNN" (below
// U+10000) or "\UNNNNNNNN", in lower-case hex.  On systems whose code page
// is UTF-8 the text comes back unchanged.
std::string encode_system_text_escaped(std::string_view utf8);

// Decodes bytes in the system code page into UTF-8.  A byte that does not
// decode (alone or as the start of a character) becomes the four characters
// "\xNN" and decoding goes on with the next byte.
std::string decode_system_output(std::string_view bytes);

// The escape for one code point as encode_system_text_escaped writes it.
std::string code_point_escape(char32_t c);

// The escape for one undecodable byte: "\xNN".
std::string byte_escape(unsigned char byte);

// Appends the bytes of `c` in some code page to `out` and returns true, or
// returns false (appending nothing) when the code page has no such
// character.
using CodePointEncoder = std::function<bool(char32_t c, std::string& out)>;

// The code-page independent part of encode_system_text_escaped: walks the
// code points of well-formed UTF-8 `utf8` and escapes each one `encode`
// refuses.
std::string encode_escaped(std::string_view utf8,
                           const CodePointEncoder& encode);

// decode_system_output for UTF-8: copies well-formed sequences and escapes
// every other byte.
std::string decode_utf8_escaped(std::string_view bytes);

}  // namespace common
