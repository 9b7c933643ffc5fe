#include "ntfs/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace trewint {
namespace {

std::string convert(const std::u16string& units) {
  std::string bytes;
  for (char16_t c : units) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  std::string out = "<";
  append_utf16le_as_utf8(reinterpret_cast<const unsigned char*>(bytes.data()),
                         units.size(), out);
  return out;
}

TEST(Utf16Test, ConvertsNamesAndReplacesUnpairedSurrogates) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", "<"},
      {u"report.docx", "<report.docx"},
      {u"caf\u00e9", "<caf\xC3\xA9"},
      {u"\u65e5\u672c", "<\xE6\x97\xA5\xE6\x9C\xAC"},
      {u"\U0001F600.png", "<\xF0\x9F\x98\x80.png"},
      {u"\u007f\u0080\u07ff\u0800\uffff",
       "<\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {std::u16string(u"a\0b", 3), std::string("<a\0b", 4)},
      // Unpaired surrogates: each becomes U+FFFD; its neighbours stay.
      {u"a\xD800", "<a\xEF\xBF\xBD"},
      {u"\xDC00z", "<\xEF\xBF\xBDz"},
      {u"\xD800\xD800\xDC00", "<\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {u"\xDC00\xD800", "<\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\xD83D"
       u"a"
       u"\xDE00",
       "<\xEF\xBF\xBD"
       "a"
       "\xEF\xBF\xBD"},
      {u"\xDBFF\xDFFF", "<\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string units;
    for (char16_t u : c.in) units += std::to_string(u) + " ";
    EXPECT_EQ(convert(c.in), c.out) << units;
  }
}

// The converter reads only the units it is given: a high surrogate at the
// end is not paired with what follows in memory.
TEST(Utf16Test, DoesNotPairAcrossTheEnd) {
  const unsigned char bytes[] = {0x3D, 0xD8, 0x00, 0xDE};
  std::string out;
  append_utf16le_as_utf8(bytes, 1, out);
  EXPECT_EQ(out, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace trewint
