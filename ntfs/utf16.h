// Names as NTFS keeps them (UTF-16LE) turned into the UTF-8 of the listing.
#pragma once

#include <cstddef>
#include <string>

namespace trewint {

// Appends the UTF-8 form of `units` UTF-16LE code units at `p` to `out`.
// A surrogate without its partner becomes U+FFFD; every other unit,
// U+0000 included, is kept.
void append_utf16le_as_utf8(const unsigned char* p, size_t units,
                            std::string& out);

}  // namespace trewint
