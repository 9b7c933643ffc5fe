// The ANSI side of the code-page boundary, for code page 1252 (which Wine
// picks for the usual locales).
#include <gtest/gtest.h>
#include <windows.h>

#include "common/codepage.h"

namespace common {
namespace {

class Windows1252Test : public testing::Test {
 protected:
  void SetUp() override {
    if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is " << GetACP();
  }
};

TEST_F(Windows1252Test, EncodesWhatItHoldsAndEscapesTheRest) {
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"caf\xc3\xa9", "caf\xe9"},
      {"\xe2\x82\xac 5", "\x80 5"},                     // the euro sign is 0x80
      {"\xce\xa9", "\\u03a9"},                          // Greek capital omega
      {"\xc4\x80", "\\u0100"},                          // no best-fit "A"
      {"\xe2\x88\x9e", "\\u221e"},                      // no best-fit "8"
      {"\xf0\x9f\x98\x80", "\\U0001f600"},              // outside the BMP
      {"? and \xc3\xa9\xce\xa9", "? and \xe9\\u03a9"},  // '?' is not a miss
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_system_text_escaped(c.utf8), c.ansi) << c.ansi;
  }
}

TEST_F(Windows1252Test, DecodesEveryByte) {
  EXPECT_EQ(decode_system_output("caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
  // Whatever the system makes of the five unassigned bytes, none is lost.
  for (char byte : {'\x81', '\x8d', '\x8f', '\x90', '\x9d'}) {
    std::string text = decode_system_output(std::string(1, byte));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(encode_system_text_escaped(text),
              text.size() == 4 ? text : std::string(1, byte));
  }
}

}  // namespace
}  // namespace common
