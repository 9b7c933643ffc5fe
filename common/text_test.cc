#include "common/text.h"

#include <gtest/gtest.h>

#include <random>

#include "common/cpu.h"
#include "common/errors.h"

namespace common {
namespace {

std::string hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

struct Utf8Case {
  std::string bytes;
  std::string cleaned;  // with ill-formed bytes dropped
  size_t first_bad;     // offset of the first ill-formed byte
};

const Utf8Case kUtf8Cases[] = {
    {"", "", 0},
    {"plain ascii", "plain ascii", 11},
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 5},
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 4},
    {"a\x80" "b", "ab", 1},                      // lone continuation byte
    {"a\xC3" "b", "ab", 1},                      // lead byte cut short
    {"a\xE2\x82" "b", "ab", 1},                  // three-byte sequence cut
    {"\xE2\xE2\x82\xAC", "\xE2\x82\xAC", 0},     // bad lead, then a euro sign
    {"\xC0\x80x", "x", 0},                       // overlong NUL
    {"\xC1\xBFx", "x", 0},                       // overlong
    {"\xE0\x80\xAFx", "x", 0},                   // overlong three-byte
    {"\xED\xA0\x80x", "x", 0},                   // surrogate half
    {"\xED\x9F\xBFx", "\xED\x9F\xBFx", 4},       // U+D7FF is fine
    {"\xF4\x90\x80\x80x", "x", 0},               // beyond U+10FFFF
    {"\xF5\x80\x80\x80x", "x", 0},
    {"\xFE\xFFx", "x", 0},
    {"\xF0\x9F\x98", "", 0},                     // cut at the end
    {std::string("a\0b", 3), std::string("a\0b", 3), 3},
    {"key\xFFword", "keyword", 3},
};

TEST(TextTest, Utf8Validation) {
  for (const Utf8Case& c : kUtf8Cases) {
    SCOPED_TRACE(hex(c.bytes));
    EXPECT_EQ(first_invalid_utf8(c.bytes), c.first_bad);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.first_bad == c.bytes.size());
    EXPECT_EQ(drop_invalid_utf8(c.bytes), c.cleaned);
  }
}

TEST(TextTest, DroppingInBlocksMatchesWholeText) {
  // Every case, and random byte soup, cut into blocks of every small size.
  std::vector<std::string> inputs;
  std::string all;
  for (const Utf8Case& c : kUtf8Cases) {
    inputs.push_back(c.bytes);
    all += c.bytes;
  }
  inputs.push_back(all);
  std::mt19937 rng(7);
  const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                          "\x80", "\xC3", "\xE2\x82", "\xF0\x9F", "\xFF",
                          "\r", "\n"};
  for (int n = 0; n < 50; ++n) {
    std::string s;
    for (int i = 0; i < 40; ++i) s += pieces[rng() % std::size(pieces)];
    inputs.push_back(s);
  }
  for (const std::string& input : inputs) {
    std::string expected = drop_invalid_utf8(input);
    for (size_t block = 1; block <= 9; ++block) {
      SCOPED_TRACE(hex(input) + " in blocks of " + std::to_string(block));
      std::string carry, out;
      for (size_t i = 0; i < input.size(); i += block) {
        drop_invalid_utf8_block(std::string_view(input).substr(i, block), false,
                                carry, out);
      }
      drop_invalid_utf8_block({}, true, carry, out);
      EXPECT_EQ(out, expected);
    }
  }
}

// skip_ascii finds the first byte of 0x80 or more wherever it stands, in
// each of its forms: AVX2 (where the processor has it), SSE2 and bytewise.
TEST(TextTest, SkipAsciiFindsTheFirstHighByte) {
  const std::string ascii(700, 'a');
  for (bool avx2 : {true, false}) {
    set_use_avx2(avx2);
    for (size_t k = 0; k <= ascii.size(); ++k) {
      std::string t = ascii;
      if (k < t.size()) t[k] = '\x80';
      const auto* p = reinterpret_cast<const unsigned char*>(t.data());
      for (size_t from : {size_t{0}, size_t{1}, size_t{13}, size_t{300}}) {
        size_t expected = k >= from ? k : t.size();
        ASSERT_EQ(skip_ascii(p, from, t.size()), expected)
            << "high byte at " << k << ", from " << from << ", avx2 " << avx2;
      }
    }
  }
  set_use_avx2(true);
}

TEST(TextTest, RequireUtf8NamesFileAndOffset) {
  EXPECT_NO_THROW(require_utf8("ok \xC3\xA9", "k.txt"));
  try {
    require_utf8("abc\n\xC3\xA9\xFF", "keywords.txt");
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "keywords.txt: not valid UTF-8 at byte offset 6");
  }
}

TEST(TextTest, DecodeAndEncodeRoundTrip) {
  std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(decode_utf8(text), (std::u32string{U'A', 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(encode_utf8(decode_utf8(text)), text);
}

TEST(TextTest, SplitLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"\n\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\x0B" "b\x0C" "c\xC2\x85" "d\xE2\x80\xA8" "e",
       {"a\x0B" "b\x0C" "c\xC2\x85" "d\xE2\x80\xA8" "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    std::vector<std::string_view> got = split_lines(c.text);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines);
  }
}

TEST(TextTest, WithLineEndsWritesEveryKindOfLineBreakAsOne) {
  struct Case {
    std::string text;
    std::string line_end;
    std::string written;
  };
  const Case cases[] = {
      {"", "\r\n", ""},
      {"one line", "\r\n", "one line"},
      {"a\nb\n", "\n", "a\nb\n"},
      {"a\r\nb\r\n", "\n", "a\nb\n"},
      {"a\rb\r", "\n", "a\nb\n"},
      {"a\n\rb", "\n", "a\n\nb"},    // LF then a lone CR: two breaks
      {"a\r\r\nb", "\n", "a\n\nb"},  // a lone CR then CR LF
      {"\r\n\r\n", "\n", "\n\n"},
      {"a\nb\n", "\r\n", "a\r\nb\r\n"},
      {"a\r\nb\rc", "\r\n", "a\r\nb\r\nc"},
      {"\n\r\n\r", "\r\n", "\r\n\r\n\r\n"},
      {"folder\nmissing.csv", "\r\n", "folder\r\nmissing.csv"},
      {std::string("nul\0byte\n", 9), "\r\n",
       std::string("nul\0byte\r\n", 10)},
      // Other breaks of Unicode are not line ends here.
      {"a\x0B" "b\xC2\x85" "c\xE2\x80\xA8", "\r\n",
       "a\x0B" "b\xC2\x85" "c\xE2\x80\xA8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text) + " with line end " + hex(c.line_end));
    EXPECT_EQ(with_line_ends(c.text, c.line_end), c.written);
  }
}

TEST(TextTest, TrimRemovesOnlyTheWhiteSpaceSetAtBothEnds) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\x0B\x0C\r\x1C\x1D\x1E\x1F x \x1F", "x"},
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},
      {"\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},
      // Not white space: zero width space, BOM, Mongolian vowel separator.
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      {"\xE1\xA0\x8E x", "\xE1\xA0\x8E x"},
      {" \xC2\xA0 ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(trim(std::string_view(c.text)), c.trimmed);
    EXPECT_EQ(encode_utf8(trim(std::u32string_view(decode_utf8(c.text)))),
              c.trimmed);
  }
}

}  // namespace
}  // namespace common
