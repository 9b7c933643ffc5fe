// UTF-8 decoding, strict and lossy, and line splitting on arbitrary bytes,
// checked against a plain decoder written from the table of well-formed
// byte sequences, and the block-wise lossy decoding against the whole-text
// one for block boundaries chosen from the input.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "common/unicode.h"
#include "fuzz/fuzz_check.h"

namespace {

// Length of the well-formed sequence at s[i], or 0.
size_t oracle_length(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = at(i);
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    lo = b == 0xE0 ? 0xA0 : 0x80;
    hi = b == 0xED ? 0x9F : 0xBF;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    lo = b == 0xF0 ? 0x90 : 0x80;
    hi = b == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return len;
}

std::vector<std::string> oracle_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  // The plain decoder's view of the input.
  std::string kept;
  size_t first_bad = in.size();
  for (size_t i = 0; i < in.size();) {
    size_t len = oracle_length(in, i);
    FUZZ_CHECK(common::utf8_sequence_length(in.substr(i)) == len,
               "at offset " + std::to_string(i));
    if (len == 0) {
      if (first_bad == in.size()) first_bad = i;
      ++i;
    } else {
      kept.append(in.substr(i, len));
      i += len;
    }
  }
  const bool valid = first_bad == in.size();

  FUZZ_CHECK(common::is_valid_utf8(in) == valid, "is_valid_utf8");
  FUZZ_CHECK(common::first_invalid_utf8(in) == first_bad, "first_invalid_utf8");
  bool threw = false;
  try {
    common::require_utf8(in, "input");
  } catch (const common::InputError&) {
    threw = true;
  }
  FUZZ_CHECK(threw == !valid, "require_utf8");

  const std::string dropped = common::drop_invalid_utf8(in);
  FUZZ_CHECK(dropped == kept,
             fuzz_escape(dropped) + " vs " + fuzz_escape(kept));

  // Block-wise, with block sizes taken from the input itself.
  std::string carry, blockwise;
  size_t pos = 0, k = 0;
  while (pos < in.size()) {
    size_t n = 1 + (size > 0 ? data[k++ % size] % 7 : 0);
    if (n > in.size() - pos) n = in.size() - pos;
    common::drop_invalid_utf8_block(in.substr(pos, n), false, carry, blockwise);
    FUZZ_CHECK(carry.size() < 4, "carry of " + std::to_string(carry.size()));
    pos += n;
  }
  common::drop_invalid_utf8_block({}, true, carry, blockwise);
  FUZZ_CHECK(blockwise == kept,
             fuzz_escape(blockwise) + " vs " + fuzz_escape(kept));

  // Decoding and encoding back.
  std::u32string decoded = common::decode_utf8(kept);
  for (char32_t c : decoded) {
    FUZZ_CHECK(c < 0x110000 && (c < 0xD800 || c > 0xDFFF), std::to_string(c));
  }
  FUZZ_CHECK(common::encode_utf8(decoded) == kept, "round trip");

  // Lines, and trimming of each.
  std::vector<std::string_view> lines = common::split_lines(kept);
  std::vector<std::string> expected = oracle_lines(kept);
  FUZZ_CHECK(lines.size() == expected.size(),
             std::to_string(lines.size()) + " lines, expected " +
                 std::to_string(expected.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i] == expected[i], "line " + std::to_string(i));
    std::string_view trimmed = common::trim(lines[i]);
    std::u32string_view wide_trimmed;
    std::u32string wide = common::decode_utf8(lines[i]);
    wide_trimmed = common::trim(std::u32string_view(wide));
    FUZZ_CHECK(common::encode_utf8(wide_trimmed) == trimmed,
               fuzz_escape(std::string(lines[i])));
    if (!wide_trimmed.empty()) {
      FUZZ_CHECK(!common::is_white_space(wide_trimmed.front()) &&
                     !common::is_white_space(wide_trimmed.back()),
                 "white space left");
    }
    // Only white space was removed.
    size_t begin = wide.size(), end = wide.size();
    if (!wide_trimmed.empty()) {
      begin = static_cast<size_t>(wide_trimmed.data() - wide.data());
      end = begin + wide_trimmed.size();
      FUZZ_CHECK(end <= wide.size(), "trim outside the text");
    }
    for (size_t j = 0; j < wide.size(); ++j) {
      if (j < begin || j >= end) {
        FUZZ_CHECK(common::is_white_space(wide[j]), "trimmed a non-space");
      }
    }
  }
  return 0;
}
