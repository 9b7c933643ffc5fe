#include "pennowick/matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "common/text.h"
#include "common/unicode.h"
#include "pennowick/reference_matcher.h"

namespace pennowick {
namespace {

std::string describe(const std::optional<Match>& m) {
  if (!m) return "none";
  return "keyword " + std::to_string(m->keyword) + " at [" +
         std::to_string(m->start) + ", " + std::to_string(m->end) + ")";
}

struct Case {
  std::vector<std::string> keywords;
  std::string line;
  std::optional<Match> expected;
};

TEST(MatcherTest, Cases) {
  const Case cases[] = {
      {{"secret"}, "TopSECRET.docx", Match{0, 3, 9}},
      {{"b", "a"}, "a then b", Match{0, 7, 8}},   // list order wins
      {{"x", "a"}, "banana", Match{1, 1, 2}},     // first occurrence
      {{"two words"}, "some two words here", Match{0, 5, 14}},
      {{"two words"}, "two  words", std::nullopt},
      {{"\xC3\xA9t\xC3\xA9"}, "L'\xC3\x89T\xC3\x89", Match{0, 2, 5}},
      // U+0130 lower-cases to i + U+0307: the match maps back to one
      // character, and what follows keeps its position.
      {{"\xC4\xB0stanbul"}, "x\xC4\xB0STANBUL", Match{0, 1, 9}},
      {{"stanbul"}, "\xC4\xB0STANBUL", Match{0, 1, 8}},
      {{"i"}, "\xC4\xB0", Match{0, 0, 1}},
      {{"\xCC\x87"}, "a\xC4\xB0", Match{0, 1, 2}},
      {{"\xC4\xB0"}, "i", std::nullopt},
      {{"\xC4\xB0"}, "ai\xCC\x87", Match{0, 1, 3}},
      // Dotless i and plain I are different letters.
      {{"\xC4\xB1"}, "I", std::nullopt},
      // KELVIN SIGN lower-cases to ASCII k, both ways round.
      {{"\xE2\x84\xAA" "ey"}, "KEY", Match{0, 0, 3}},
      {{"key"}, "\xE2\x84\xAA" "EY", Match{0, 0, 3}},
      // Final sigma depends on the context in the line and in the keyword.
      {{"\xCF\x83"}, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", std::nullopt},
      {{"\xCF\x82"}, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", Match{0, 3, 4}},
      {{"\xCE\x9F\xCE\xA3"}, "\xCE\x9F\xCE\xA3\xCE\x9F", std::nullopt},
      {{"\xCE\x9F\xCE\xA3"}, "\xCE\x9F\xCE\xA3 x", Match{0, 0, 2}},
      // No case folding beyond lower-casing: sharp s is not "ss".
      {{"ss"}, "STRA\xC3\x9F" "E", std::nullopt},
      {{"\xC3\x9F"}, "STRA\xE1\xBA\x9E" "E", Match{0, 4, 5}},
      {{"a"}, "", std::nullopt},
      {{}, "anything", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::unique_ptr<Matcher> matcher = make_matcher(c.keywords);
    std::optional<Match> got = matcher->find(c.line);
    EXPECT_EQ(describe(got), describe(c.expected));
    EXPECT_EQ(describe(reference_find(c.keywords, c.line)),
              describe(c.expected));
  }
}

// Random lines built from pieces that exercise the corners: ASCII of both
// cases, characters whose lower-case form is special, combining marks,
// white space and supplementary-plane letters.
TEST(MatcherTest, AgreesWithReferenceOnGeneratedText) {
  const char* pieces[] = {
      "a", "B", "i", "I", "k", "K", "s", "S", " ", ".", "_", "-", "0",
      "\xC4\xB0",          // capital I with dot above
      "\xC4\xB1",          // dotless i
      "\xCC\x87",          // combining dot above
      "\xE2\x84\xAA",      // kelvin sign
      "\xCE\xA3", "\xCF\x83", "\xCF\x82",  // sigmas
      "\xCE\x91",          // alpha
      "\xC3\x9F", "\xE1\xBA\x9E",          // sharp s
      "\xC7\x85",          // title-case dz
      "\xC3\x89", "\xC3\xA9",
      "\xD0\x96", "\xD0\xB6",              // Cyrillic zhe
      "\xE1\x8E\xA0",      // Cherokee
      "\xF0\x90\x90\x80",  // Deseret capital
      "\xF0\x9F\x98\x80",  // emoji
      "\xC2\xA0", "\t",
  };
  std::mt19937 rng(2024);
  auto random_text = [&](size_t max_len) {
    std::string s;
    size_t len = rng() % (max_len + 1);
    for (size_t i = 0; i < len; ++i) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  size_t matched = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> keywords;
    size_t count = 1 + rng() % 4;
    for (size_t k = 0; k < count; ++k) {
      std::string kw = random_text(3);
      if (kw.empty()) kw = "a";
      keywords.push_back(kw);
    }
    std::unique_ptr<Matcher> matcher = make_matcher(keywords);
    for (int l = 0; l < 50; ++l) {
      std::string line = random_text(30);
      std::optional<Match> expected = reference_find(keywords, line);
      std::optional<Match> got = matcher->find(line);
      if (expected) ++matched;
      ASSERT_EQ(describe(got), describe(expected)) << "line: " << line;
    }
  }
  // The generator must actually produce matches for the comparison to mean
  // something.
  EXPECT_GT(matched, 1000u);
}

}  // namespace
}  // namespace pennowick
