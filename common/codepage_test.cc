#include "common/codepage.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(CodePointEscape, UsesTheShortestFormForTheCodePoint) {
  struct Case {
    char32_t c;
    std::string escape;
  };
  const Case cases[] = {
      {0x00, "\\x00"},           {0x7F, "\\x7f"},
      {0xE9, "\\xe9"},           {0xFF, "\\xff"},
      {0x100, "\\u0100"},        {0x3A9, "\\u03a9"},
      {0xFFFD, "\\ufffd"},       {0xFFFF, "\\uffff"},
      {0x10000, "\\U00010000"},  {0x1F600, "\\U0001f600"},
      {0x10FFFF, "\\U0010ffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_point_escape(c.c), c.escape) << c.escape;
  }
  EXPECT_EQ(byte_escape(0x81), "\\x81");
}

TEST(EncodeEscaped, EscapesExactlyWhatTheCodePageRefuses) {
  // Stand-ins for code pages: ASCII, and Latin-1 (one byte per code point
  // below U+0100).
  const CodePointEncoder ascii = [](char32_t c, std::string& out) {
    if (c >= 0x80) return false;
    out += static_cast<char>(c);
    return true;
  };
  const CodePointEncoder latin1 = [](char32_t c, std::string& out) {
    if (c >= 0x100) return false;
    out += static_cast<char>(c);
    return true;
  };
  struct Case {
    std::string utf8;
    std::string in_ascii;
    std::string in_latin1;
  };
  const Case cases[] = {
      {"", "", ""},
      {"plain \\ text", "plain \\ text", "plain \\ text"},
      {"caf\xc3\xa9", "caf\\xe9", "caf\xe9"},
      {"\xce\xa9 ohm", "\\u03a9 ohm", "\\u03a9 ohm"},
      {"\xf0\x9f\x98\x80!", "\\U0001f600!", "\\U0001f600!"},
      {"\xc3\xbf\xc4\x80", "\\xff\\u0100", "\xff\\u0100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_escaped(c.utf8, ascii), c.in_ascii) << c.in_ascii;
    EXPECT_EQ(encode_escaped(c.utf8, latin1), c.in_latin1) << c.in_ascii;
  }
}

TEST(DecodeUtf8Escaped, KeepsEveryByteVisible) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {std::string("nul\0", 4), std::string("nul\0", 4)},
      {"\xff", "\\xff"},
      {"a\x81"
       "b",
       "a\\x81b"},
      // A sequence cut short, at the end or before another character.
      {"end\xe2\x82", "end\\xe2\\x82"},
      {"\xe2\x82"
       "a\xe2\x82\xac",
       "\\xe2\\x82a\xe2\x82\xac"},
      // Overlong forms and surrogates are not UTF-8.
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8_escaped(c.bytes), c.text) << c.text;
  }
}

TEST(SystemText, AsciiPassesBothWaysUnchanged) {
  const std::string ascii = "Return code: 0 \\x41 [INFO] C:\\out\\";
  EXPECT_EQ(encode_system_text_escaped(ascii), ascii);
  EXPECT_EQ(decode_system_output(ascii), ascii);
}

}  // namespace
}  // namespace common
