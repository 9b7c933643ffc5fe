// Checks the lower-casing against ICU's root-locale full lower-casing over
// every code point, alone and in contexts that decide Final_Sigma.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/unicode.h"

namespace common {
namespace {

constexpr int kMaxReported = 10;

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

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::u32string to_utf32(std::u16string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::u32string icu_lower(std::u32string_view text) {
  const std::u16string source = to_utf16(text);
  std::u16string result(source.size() * 3 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(
      result.data(), static_cast<int32_t>(result.size()), source.data(),
      static_cast<int32_t>(source.size()), "", &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status) << " for " << hex(text);
  result.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return to_utf32(result);
}

std::string icu_unicode_version() {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  // ICU drops trailing zero fields ("15.0"); ours always has three.
  std::string s = text;
  while (std::count(s.begin(), s.end(), '.') < 2) s += ".0";
  return s;
}

// When ICU and our tables come from different Unicode versions, code points
// assigned in one and not the other are left out, as ICU's own age data
// tells: those newer than the older of the two versions.  Same versions
// leave out nothing.
class VersionFilter {
 public:
  VersionFilter() {
    same_ = icu_unicode_version() == unicode_version();
    UVersionInfo ours;
    u_versionFromString(ours, unicode_version());
    UVersionInfo icu;
    u_getUnicodeVersion(icu);
    const bool ours_older = std::memcmp(ours, icu, sizeof ours) < 0;
    std::memcpy(older_, ours_older ? ours : icu, sizeof older_);
  }

  bool same() const { return same_; }

  bool compared(char32_t c) const {
    if (same_) return true;
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(c), age);
    const bool unassigned = u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED;
    return !unassigned && std::memcmp(age, older_, sizeof age) <= 0;
  }

 private:
  bool same_;
  UVersionInfo older_;
};

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Collects mismatches and reports the first few.
class Mismatches {
 public:
  void check(std::u32string_view input, const std::u32string& ours,
             const std::u32string& icu) {
    if (ours == icu) return;
    if (count_++ < kMaxReported) {
      report_ << "\n  " << hex(input) << ": ours " << hex(ours) << ", ICU "
              << hex(icu);
    }
  }
  int count() const { return count_; }
  std::string report() const { return report_.str(); }

 private:
  int count_ = 0;
  std::ostringstream report_;
};

TEST(UnicodeIcuTest, EveryCodePointInContext) {
  const VersionFilter filter;
  if (!filter.same()) {
    std::printf(
        "Tables are Unicode %s, ICU is %s: comparing only code points "
        "assigned in both.\n",
        unicode_version(), icu_unicode_version().c_str());
  }
  // The contexts tell apart a code point that is cased, case-ignorable,
  // both or neither ("1" is neither; ICU skips what is both).
  const std::u32string kContexts[][2] = {
      {U"", U""},      // the mapping alone
      {U"A", U"Σ"},    // sigma final unless c is neither
      {U"1", U"Σ"},    // sigma final only if c is cased, not ignorable
      {U"AΣ", U""},    // sigma final unless c is cased, not ignorable
      {U"AΣ", U"A"},   // sigma final only if c is neither
      {U"ΣΣ", U"ΣΣ"},  // c between sigmas
  };
  // Each context code point lowers to one code point alone.
  for (const auto& context : kContexts) {
    for (char32_t c : context[0] + context[1]) {
      ASSERT_EQ(icu_lower(std::u32string(1, c)).size(), 1u) << hex({&c, 1});
    }
  }
  Mismatches mismatches;
  int compared = 0;
  std::vector<uint32_t> index;
  std::vector<uint32_t> expected_index;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c) || !filter.compared(c)) continue;
    ++compared;
    // Final_Sigma changes which code point comes out, never how many, so
    // each input code point yields as many as it does alone.
    const size_t c_length = icu_lower(std::u32string(1, c)).size();
    for (const auto& context : kContexts) {
      const std::u32string text =
          context[0] + std::u32string(1, c) + context[1];
      const std::u32string ours = to_lower(text, &index);
      mismatches.check(text, ours, icu_lower(text));
      expected_index.clear();
      for (uint32_t j = 0; j < text.size(); ++j) {
        expected_index.insert(expected_index.end(),
                              j == context[0].size() ? c_length : 1, j);
      }
      if (index != expected_index) {
        mismatches.check(text, U"(wrong source index)", ours);
      }
    }
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
  // All but the 2048 surrogates when the versions agree.
  if (filter.same()) {
    EXPECT_EQ(compared, 0x110000 - 0x800);
  }
}

TEST(UnicodeIcuTest, FinalSigmaStrings) {
  const std::u32string kStrings[] = {
      U"ΟΔΟΣ",
      U"ΟΔΟΣ.",
      U"ΟΔΟΣ ΚΑΙ ΣΤΟΑ",
      U"ΣΑΣ ΣΑΣ.",
      U"Σ",
      U"ΣΣ",
      U"ΣΣΣ",
      U"Σ.Σ",
      U"ΑΣ\u0301",
      U"Α\u0301\u0301Σ\u0301\u0301",
      U"Α\u0301Σ\u0301Α",
      U"Α\u2019Σ\u2019",
      U"Α\u00ADΣ\u00AD",
      U"Α'Σ's",
      U"a\u200DΣ\u200Db",
      U"1\u02B0Σ",
      U"ΑΣ\u02B0",
      U"ΑΣ\u0345",
      U"\u0345Σ",
      U"\U00010400Σ",
      U"ΑΣ\U00010428",
      U"ΑΣ\U000E0001",
      U"\u0130Σ",
      U"\u0130Σ\u0130",
      U"ǅΣ",
      U"ͅΣ",
      U"ἈΣ",
      U"ΑΣ\U0001F600",
      U"ΑΣ\uFE0F",
      U"ΑΣ\u3000Α",
  };
  Mismatches mismatches;
  for (const std::u32string& text : kStrings) {
    mismatches.check(text, to_lower(text), icu_lower(text));
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
}

TEST(UnicodeIcuTest, SimpleLowerIsTheSingleCodePointMapping) {
  const VersionFilter filter;
  Mismatches mismatches;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c) || !filter.compared(c)) continue;
    const std::u32string alone(1, c);
    std::u32string expected = icu_lower(alone);
    if (expected.size() != 1) expected = alone;
    mismatches.check(alone, std::u32string(1, simple_lower(c)), expected);
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
}

TEST(UnicodeIcuTest, WhiteSpaceIsTheListedSet) {
  // The set in unicode.h: Unicode's White_Space plus the four information
  // separators U+001C..U+001F.
  const auto listed = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
  };
  Mismatches mismatches;
  int icu_differs = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::u32string alone(1, c);
    mismatches.check(alone, is_white_space(c) ? U"yes" : U"no",
                     listed(c) ? U"yes" : U"no");
    const bool icu =
        u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F);
    if (icu != listed(c)) ++icu_differs;
  }
  EXPECT_EQ(mismatches.count(), 0) << mismatches.report();
  EXPECT_EQ(icu_differs, 0)
      << "ICU's White_Space and the information separators differ from the "
         "listed set";
}

}  // namespace
}  // namespace common
