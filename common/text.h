// Text handling shared by both programs: UTF-8 decoding (strict and lossy),
// line splitting and trimming.  Text inside the programs is UTF-8 in
// std::string; code points in std::u32string where positions matter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Classifies the bytes at p[0..n), n > 0: the length of the well-formed
// UTF-8 sequence there, 0 when they cannot start one, or kUtf8Incomplete
// when they are a proper prefix of one that the end of input cuts off.
inline constexpr int kUtf8Incomplete = -1;
int utf8_sequence_at(const unsigned char* p, size_t n);

// Offset of the first byte >= 0x80 in p[i, n), or n.
size_t skip_ascii(const unsigned char* p, size_t i, size_t n);

// Length of the well-formed UTF-8 sequence that starts at s[0], or 0 when
// the bytes there do not start one (ill-formed or cut short).
size_t utf8_sequence_length(std::string_view s);

// True when every byte of `s` belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view s);

// Offset of the first byte that is not part of a well-formed UTF-8
// sequence, or s.size() when there is none.
size_t first_invalid_utf8(std::string_view s);

// Checks that `bytes` is UTF-8; throws InputError naming `file_name` and the
// byte offset of the first ill-formed sequence otherwise.
void require_utf8(std::string_view bytes, const std::string& file_name);

// Removes every byte that is not part of a well-formed UTF-8 sequence; no
// replacement character takes its place.
std::string drop_invalid_utf8(std::string_view bytes);

// Drops ill-formed UTF-8 in place, for text read in blocks: buf[0, from)
// is already well-formed and buf[from, end) is new.  Ill-formed bytes are
// removed and what follows moves up.  Unless `last` is set, a sequence cut
// off by `end` is kept, moved up too, for the next block to complete.
struct Utf8Checked {
  size_t valid;  // buf[0, valid) is well-formed
  size_t end;    // buf[valid, end) is the start of a cut-off sequence
};
Utf8Checked drop_invalid_utf8_in_place(char* buf, size_t from, size_t end,
                                       bool last);

// Incremental form of drop_invalid_utf8 for text read in blocks.  Appends
// the valid bytes of `block` to `out`; an incomplete sequence at the end of
// the block is kept in `carry` and completed by the next block.  Call with
// `last` true for the final block (an incomplete tail is then dropped).
void drop_invalid_utf8_block(std::string_view block, bool last,
                             std::string& carry, std::string& out);

// Decodes well-formed UTF-8 (as checked above) into code points.
std::u32string decode_utf8(std::string_view utf8);
void decode_utf8(std::string_view utf8, std::u32string& out);

// Encodes code points as UTF-8 (appending to `out`).
void append_utf8(char32_t c, std::string& out);
std::string encode_utf8(std::u32string_view text);
// Encodes `text` as UTF-8 into `out`, replacing what it held and reusing
// its memory: for text encoded over and over in a loop.
void encode_utf8(std::u32string_view text, std::string& out);

// Splits text into lines: a line ends at LF, CR LF or a lone CR; a last
// line without a line end is a line too.  Empty text has no lines.  The
// views point into `text` and exclude the line ends.
std::vector<std::string_view> split_lines(std::string_view text);

// `text` with each of its line breaks (LF, CR LF or a lone CR, as
// split_lines sees them) written as `line_end`; nothing else changes.
std::string with_line_ends(std::string_view text, std::string_view line_end);

// Removes white space (see is_white_space) from both ends.
std::u32string_view trim(std::u32string_view text);
// The same for well-formed UTF-8 text.
std::string_view trim(std::string_view utf8);

}  // namespace common
