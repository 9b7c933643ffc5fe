// Unicode character services: white space and the default lower-casing.
// The tables behind them are generated from the Unicode Character Database
// by tools/gen_unicode_tables.py into unicode_tables.inc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Version of the Unicode Character Database the tables were made from.
const char* unicode_version();

// True for the white space that trimming removes: U+0009..U+000D,
// U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// The Unicode default lower-case conversion of `text`: full mappings
// (U+0130 becomes two code points), Final_Sigma decided on the whole of
// `text`, no locale tailoring.  When `source_index` is not null it is
// filled with one entry per output code point: the index in `text` of the
// code point it came from (non-decreasing).
std::u32string to_lower(std::u32string_view text,
                        std::vector<uint32_t>* source_index = nullptr);

// The lower-case mapping of one code point alone, where it maps to exactly
// one code point; Final_Sigma is not applied (U+03A3 gives U+03C3).  For
// U+0130, whose full mapping has two code points, returns U+0130.
char32_t simple_lower(char32_t c);

}  // namespace common
