#include "common/windows_1252.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(Windows1252Test, DecodesEveryByte) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ZoneId=3", "ZoneId=3"},
      {std::string("\0\t\r\n\x7f", 5), std::string("\0\t\r\n\x7f", 5)},
      // The bytes where the code page differs from Latin-1.
      {"\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e", "€‚ƒ„…†‡ˆ‰Š‹ŒŽ"},
      {"\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9e\x9f",
       "‘’“”•–—˜™š›œžŸ"},
      // Latin-1 above them.
      {"\xa0\xa9\xc4\xdf\xe9\xff", "\u00a0©Äßéÿ"},
      // The five undefined bytes, seen for what they are.
      {"a\x81"
       "b\x8d\x8f\x90\x9d",
       "a\\x81b\\x8d\\x8f\\x90\\x9d"},
  };
  for (const auto& c : cases) {
    std::string out = ">";
    append_windows_1252_as_utf8(c.bytes, out);
    EXPECT_EQ(out, ">" + c.text) << c.bytes;
  }
  EXPECT_EQ(windows_1252_code_point(0x80), U'\u20ac');
  EXPECT_EQ(windows_1252_code_point(0x90), char32_t{0xFFFFFFFF});
  EXPECT_EQ(windows_1252_code_point(0xFF), U'\u00ff');
}

}  // namespace
}  // namespace common
