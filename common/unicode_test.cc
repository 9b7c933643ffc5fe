#include "common/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace common {
namespace {

// "U+0041 U+03A3" for failure messages.
std::string hex(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%sU+%04X", out.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    out += buffer;
  }
  return out.empty() ? "(empty)" : out;
}

struct LowerCase {
  std::u32string input;
  std::u32string expected;
  // Empty when every output code point comes from the input code point at
  // the same position.
  std::vector<uint32_t> expected_index;
};

const LowerCase kLowerCases[] = {
    {U"", U"", {}},
    // ASCII, with the neighbours of A..Z that must stay.
    {U"Hello, WORLD 42", U"hello, world 42", {}},
    {U"@AZ[`az{", U"@az[`az{", {}},
    // Latin-1 and beyond: × has no mapping although it sits among capitals,
    // ß and µ are lower case already, Ÿ lowers to ÿ below it.
    {U"ÀÉÎÕÖ×ØÜÝÞ", U"àéîõö×øüýþ", {}},
    {U"ßµÿ", U"ßµÿ", {}},
    {U"\u0178\u0100\u01C4\u01C5", U"\u00FF\u0101\u01C6\u01C6", {}},
    // Greek final sigma.
    {U"ΟΔΟΣ", U"οδος", {}},
    {U"ΟΔΟΣ.", U"οδος.", {}},
    {U"ΟΔΟΣ ΚΑΙ ΣΤΟΑ", U"οδος και στοα", {}},
    {U"Σ", U"σ", {}},
    {U"ΑΣΑ", U"ασα", {}},
    {U"ΣΣ", U"σς", {}},
    {U"1Σ", U"1σ", {}},
    {U" Σ ", U" σ ", {}},
    {U"ΑΣ1", U"ας1", {}},
    // Case-ignorable characters are skipped on both sides.
    {U"ΑΣ\u0301", U"ας\u0301", {}},
    {U"Α\u0301Σ", U"α\u0301ς", {}},
    {U"ΑΣ\u0301Α", U"ασ\u0301α", {}},
    {U"Α\u2019Σ", U"α\u2019ς", {}},
    {U"ΑΣ\u2019Α", U"ασ\u2019α", {}},
    {U"Α'.:Σ", U"α'.:ς", {}},
    {U"\u2019Σ", U"\u2019σ", {}},
    {U"1\u0301Σ", U"1\u0301σ", {}},
    // U+02B0 and U+0345 are both cased and case-ignorable; like ICU we skip
    // them, so they neither start nor continue a word.
    {U"1\u02B0Σ", U"1\u02B0σ", {}},
    {U"\u0345Σ", U"\u0345σ", {}},
    {U"ΑΣ\u02B0", U"ας\u02B0", {}},
    {U"Α\u02B0Σ\u0345Α", U"α\u02B0σ\u0345α", {}},
    // Only capital sigma changes form; a small one stays as it is.
    {U"Ασ", U"ασ", {}},
    // U+0130 expands to i + combining dot above.
    {U"\u0130", U"i\u0307", {0, 0}},
    {U"x\u0130y", U"xi\u0307y", {0, 1, 1, 2}},
    {U"\u0130\u0130", U"i\u0307i\u0307", {0, 0, 1, 1}},
    {U"\u0130Σ", U"i\u0307ς", {0, 0, 1}},
    {U"ÄΣ \u0130 Ω", U"äς i\u0307 ω", {0, 1, 2, 3, 3, 4, 5}},
    // Letterlike symbols lower into other scripts.
    {U"\u212A\u2126\u212B", U"kωå", {}},
    // Cherokee capitals lower into the small letters at U+AB70.
    {U"\u13A0\u13F0\uAB70", U"\uAB70\u13F8\uAB70", {}},
    // Georgian, both the old capitals and Mtavruli.
    {U"\u10A0\u1C90", U"\u2D00\u10D0", {}},
    // Supplementary planes: Deseret, Osage, Adlam.
    {U"\U00010400\U00010428", U"\U00010428\U00010428", {}},
    {U"\U000104B0\U0001E900", U"\U000104D8\U0001E922", {}},
    // No mapping: CJK, emoji, private use, unassigned, the last code point
    // and values that are no code points at all.
    {U"\u4E2D\U0001F600\uE000\u0378\U0010FFFF",
     U"\u4E2D\U0001F600\uE000\u0378\U0010FFFF",
     {}},
    {std::u32string{0x110000, 0xFFFFFFFF, 0xD800},
     std::u32string{0x110000, 0xFFFFFFFF, 0xD800},
     {}},
};

TEST(ToLowerTest, Cases) {
  for (const LowerCase& c : kLowerCases) {
    std::vector<uint32_t> expected_index = c.expected_index;
    if (expected_index.empty()) {
      for (uint32_t i = 0; i < c.expected.size(); ++i) {
        expected_index.push_back(i);
      }
    }
    EXPECT_EQ(hex(to_lower(c.input)), hex(c.expected))
        << "input " << hex(c.input);
    // Left-over entries must not survive into the result.
    std::vector<uint32_t> index = {7, 7, 7};
    EXPECT_EQ(hex(to_lower(c.input, &index)), hex(c.expected))
        << "input " << hex(c.input) << " with an index";
    EXPECT_EQ(index, expected_index) << "input " << hex(c.input);
  }
}

TEST(SimpleLowerTest, Cases) {
  const struct {
    char32_t c;
    char32_t expected;
  } kCases[] = {
      {U'A', U'a'},     {U'z', U'z'},         {U'@', U'@'},
      {0x00C0, 0x00E0}, {0x0178, 0x00FF},     {0x00DF, 0x00DF},
      {0x03A3, 0x03C3}, {0x03C2, 0x03C2},     {0x0130, 0x0130},
      {0x212A, U'k'},   {0x13A0, 0xAB70},     {0x10400, 0x10428},
      {0x4E2D, 0x4E2D}, {0x110000, 0x110000}, {0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(hex(std::u32string(1, simple_lower(c.c))),
              hex(std::u32string(1, c.expected)))
        << "input " << hex(std::u32string(1, c.c));
  }
}

TEST(WhiteSpaceTest, Members) {
  const struct {
    char32_t first;
    char32_t last;
  } kRanges[] = {
      {0x0009, 0x000D}, {0x001C, 0x001F}, {0x0020, 0x0020}, {0x0085, 0x0085},
      {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
      {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
  };
  for (const auto& r : kRanges) {
    for (char32_t c = r.first; c <= r.last; ++c) {
      EXPECT_TRUE(is_white_space(c)) << hex(std::u32string(1, c));
    }
  }
}

TEST(WhiteSpaceTest, NearMisses) {
  // Neighbours of the members, and characters often taken for spaces: zero
  // width space, Mongolian vowel separator (a space until Unicode 6.3),
  // byte order mark, word joiner.
  const char32_t kNotWhiteSpace[] = {
      0x0000, 0x0008,  0x000E, 0x001B, 0x0021, 0x0084, 0x0086,  0x009F,
      0x00A1, 0x167F,  0x1681, 0x1FFF, 0x200B, 0x200C, 0x200D,  0x2027,
      0x202A, 0x202E,  0x2030, 0x205E, 0x2060, 0x180E, 0xFEFF,  0x2FFF,
      0x3001, 0xE0020, U'a',   0x0120, 0x0140, 0x0109, 0x10020, 0x102000,
  };
  for (char32_t c : kNotWhiteSpace) {
    EXPECT_FALSE(is_white_space(c)) << hex(std::u32string(1, c));
  }
}

TEST(UnicodeVersionTest, IsMajorMinorUpdate) {
  EXPECT_TRUE(
      std::regex_match(unicode_version(), std::regex(R"(\d+\.\d+\.\d+)")))
      << unicode_version();
}

}  // namespace
}  // namespace common
