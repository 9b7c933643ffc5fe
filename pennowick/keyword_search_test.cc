#include "pennowick/keyword_search.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>

#include "common/text.h"
#include "common/unicode.h"
#include "pennowick/testing/reference_matcher.h"
#include "pennowick/testing/search_configs.h"

namespace pennowick {
namespace {

std::string describe(const std::optional<Match>& m) {
  if (!m) return "none";
  return "keyword " + std::to_string(m->keyword) + " at [" +
         std::to_string(m->start) + ", " + std::to_string(m->end) + ")";
}

// find_in_line on a copy of `line` that starts `shift` bytes into its
// buffer, so that the line falls at another place of the vector lanes.
std::optional<Match> find_shifted(const KeywordSearch& search,
                                  std::string_view line, size_t shift,
                                  KeywordSearch::Scratch& scratch) {
  std::string buffer(shift, '#');
  buffer += line;
  return search.find_in_line(std::string_view(buffer).substr(shift), 0,
                             scratch);
}

struct Case {
  std::vector<std::string> keywords;
  std::string line;
  std::optional<Match> expected;
};

// Each case's expected match agrees with the reference, and every search
// configuration finds it at every lane shift.
template <size_t N>
void expect_cases_in_every_config(const Case (&cases)[N]) {
  std::map<std::string, size_t> ran;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(describe(reference_find(c.keywords, c.line)),
              describe(c.expected));
    for_each_search_config(c.keywords, ran, [&](const SearchConfig& config) {
      const KeywordSearch search(c.keywords, config.filter);
      KeywordSearch::Scratch scratch;
      for (size_t shift = 0; shift < kLaneShifts; ++shift) {
        EXPECT_EQ(describe(find_shifted(search, c.line, shift, scratch)),
                  describe(c.expected))
            << "shift " << shift;
      }
    });
  }
  expect_every_config_ran(ran, 5);
}

TEST(KeywordSearchTest, Cases) {
  const std::string long_ascii(70, 'x');
  const Case cases[] = {
      {{"secret"}, "TopSECRET.docx", Match{0, 3, 9}},
      {{"b", "a"}, "a then b", Match{0, 7, 8}},  // list order wins
      {{"x", "a"}, "banana", Match{1, 1, 2}},    // first occurrence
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
      {{"\xE2\x84\xAA"
        "ey"},
       "KEY",
       Match{0, 0, 3}},
      {{"key"},
       "\xE2\x84\xAA"
       "EY",
       Match{0, 0, 3}},
      // Final sigma depends on the context in the line and in the keyword.
      {{"\xCF\x83"}, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", std::nullopt},
      {{"\xCF\x82"}, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", Match{0, 3, 4}},
      {{"\xCE\x9F\xCE\xA3"}, "\xCE\x9F\xCE\xA3\xCE\x9F", std::nullopt},
      {{"\xCE\x9F\xCE\xA3"}, "\xCE\x9F\xCE\xA3 x", Match{0, 0, 2}},
      // No case folding beyond lower-casing: sharp s is not "ss".
      {{"ss"},
       "STRA\xC3\x9F"
       "E",
       std::nullopt},
      {{"\xC3\x9F"},
       "STRA\xE1\xBA\x9E"
       "E",
       Match{0, 4, 5}},
      // Keywords of three bytes and more, so that the nibble tables serve
      // too; matches past the first 16 and 32 bytes of the line.
      {{"abc", "xyz"}, "..xyz..ABC", Match{0, 7, 10}},
      {{"zzz", "key"}, long_ascii + "KEY" + long_ascii, Match{1, 70, 73}},
      {{"key", "\xC3\xA9t\xC3\xA9"},
       long_ascii + "\xC3\x89T\xC3\x89 kEy",
       Match{0, 74, 77}},
      {{"a"}, "", std::nullopt},
      {{}, "anything", std::nullopt},
  };
  expect_cases_in_every_config(cases);
}

// Keywords that start alike, as the names of a long list do: where several
// occur at one place, the first in the list wins, however they sort; and
// keywords that only share a hash of their start are told apart.
TEST(KeywordSearchTest, KeywordsThatStartAlike) {
  const Case cases[] = {
      {{"thomas smith", "thom", "thomas"}, "x THOMAS SMITHS", Match{0, 2, 14}},
      {{"thomasz", "thomas", "thom"}, "Thomas", Match{1, 0, 6}},
      {{"thom", "thomas"}, "thomas", Match{0, 0, 4}},
      {{"thomas", "thom"}, "thomas", Match{0, 0, 6}},
      // The member sorted last before the text ("thomas") does not occur;
      // its prefix does.
      {{"thomas", "thom"}, "THOMSON", Match{1, 0, 4}},
      {{"thomas", "thom"}, "tho thomp", Match{1, 4, 8}},
      {{"thomas a", "thomas b", "thomas c", "thom"},
       "thomas bb",
       Match{1, 0, 8}},
      // Only long keywords start with these four bytes.
      {{"thomas smith", "thomas scott"}, "x Thomas Scott", Match{1, 2, 14}},
      {{"thomas smith", "thomas scott"}, "thomas s thomas", std::nullopt},
      {{"abdz", "abd", "abc", "ab"}, "abdy", Match{1, 0, 3}},
      {{"abdz", "abd", "abc", "ab"}, "abcd", Match{2, 0, 3}},
      {{"abdz", "abd", "abc", "ab"}, "abe", Match{3, 0, 2}},
      {{"abdz", "abd", "abc"}, "ab", std::nullopt},
      // A keyword that is not ASCII among ASCII ones of the same start.
      {{"m\xC3\xBCller", "mu", "m\xC3\xBC"}, "M\xC3\x9CLLER", Match{0, 0, 6}},
      {{"m\xC3\xBCller", "mu", "m\xC3\xBC"},
       "M\xC3\x9CLL mull",
       Match{1, 5, 7}},
      // '@' and '`' differ in the 0x20 bit only, as 'A' and 'a' do: the
      // same hash, but not the same keyword.
      {{"`bcd", "@bcdx"}, "@bcd`BCD", Match{0, 4, 8}},
      {{"`bcd", "@bcd"}, "@BCD", Match{1, 0, 4}},
      // Repeats (after lower-casing) count as the first of them.
      {{"x", "Smith", "SMITH", "smith"}, "smith", Match{1, 0, 5}},
      {{"SMITH", "smith", "smithy"}, "smithy", Match{0, 0, 5}},
  };
  expect_cases_in_every_config(cases);
}

// Long lists of keywords made of a few names and words, so that hundreds
// start alike, some of them not ASCII, against the reference on lines made
// of the same names.
TEST(KeywordSearchTest, LongListsAgreeWithReference) {
  const char* const names[] = {
      "Thomas",        "Thompson", "Smith", "Smithers", "report",   "Tom",
      "M\xC3\xBCller", "Mu",       "rep",   "_",        " ",        "\xC4\xB0",
      "2024",          "x",        ".",     "Th",       "\xCE\xA3", "K"};
  std::mt19937 rng(31);
  auto phrase = [&](size_t parts) {
    std::string s;
    for (size_t i = 0; i < parts; ++i) s += names[rng() % std::size(names)];
    return s;
  };
  size_t matched = 0;
  std::map<std::string, size_t> ran;
  for (size_t count : {300, 3000}) {
    std::vector<std::string> keywords;
    for (size_t k = 0; k < count; ++k) {
      // The shorter list of ten bytes or more, which the nibble tables
      // serve too, and where the prefix hashes look at eight bytes.
      keywords.push_back(count < 1000 ? std::string(names[rng() % 5]) +
                                            names[rng() % 5] + phrase(rng() % 2)
                                      : phrase(1 + rng() % 4));
    }
    std::vector<std::string> lines;
    std::vector<std::optional<Match>> expected;
    for (int l = 0; l < 300; ++l) {
      lines.push_back(phrase(rng() % 12));
      expected.push_back(reference_find(keywords, lines.back()));
      if (expected.back()) ++matched;
    }
    for_each_search_config(keywords, ran, [&](const SearchConfig& config) {
      const KeywordSearch search(keywords, config.filter);
      KeywordSearch::Scratch scratch;
      for (size_t l = 0; l < lines.size(); ++l) {
        const size_t shift = l % kLaneShifts;
        ASSERT_EQ(describe(find_shifted(search, lines[l], shift, scratch)),
                  describe(expected[l]))
            << "line: " << lines[l] << ", shift " << shift;
      }
    });
  }
  EXPECT_GT(matched, 250u);
  expect_every_config_ran(ran, 1);
}

// The filter the search picks by itself, with AVX2 and without.
TEST(KeywordSearchTest, AutomaticFilter) {
  std::vector<std::string> many;
  for (int i = 0; i < 257; ++i) many.push_back("word" + std::to_string(i));
  const std::vector<std::string> forty(many.begin(), many.begin() + 40);
  const std::vector<std::string> forty_one(many.begin(), many.begin() + 41);
  const std::vector<std::string> max_hashed(many.begin(), many.begin() + 256);
  // Repeats count once.
  std::vector<std::string> repeated = max_hashed;
  repeated.push_back("WORD0");
  struct Choice {
    std::vector<std::string> keywords;
    CandidateFilter with_avx2, without;
  };
  const Choice choices[] = {
      {{}, CandidateFilter::kBytePairs, CandidateFilter::kBytePairs},
      {{"a"}, CandidateFilter::kBytePairs, CandidateFilter::kBytePairs},
      {{"one", "two", "six", "ten"},
       CandidateFilter::kBytePairs,
       CandidateFilter::kBytePairs},
      // Four ASCII keywords and others: still byte pairs.
      {{"one", "two", "six", "ten", "\xC3\xA9t\xC3\xA9", "\xD0\xB6\xD0\xB6"},
       CandidateFilter::kBytePairs,
       CandidateFilter::kBytePairs},
      {{"one", "two", "six", "ten", "owl"},
       CandidateFilter::kNibbleTables,
       CandidateFilter::kHashedWindows},
      {forty, CandidateFilter::kNibbleTables, CandidateFilter::kHashedWindows},
      {forty_one, CandidateFilter::kHashedWindows,
       CandidateFilter::kHashedWindows},
      {max_hashed, CandidateFilter::kHashedWindows,
       CandidateFilter::kHashedWindows},
      {repeated, CandidateFilter::kHashedWindows,
       CandidateFilter::kHashedWindows},
      {many, CandidateFilter::kPrefixHashes, CandidateFilter::kPrefixHashes},
      // A keyword of two bytes keeps the nibble tables out.
      {{"one", "two", "six", "ten", "ow"},
       CandidateFilter::kHashedWindows,
       CandidateFilter::kHashedWindows},
  };
  for (const Choice& c : choices) {
    for (bool avx2 : {true, false}) {
      UseAvx2 use(avx2);
      CandidateFilter expected =
          avx2 && processor_has_avx2() ? c.with_avx2 : c.without;
      EXPECT_EQ(KeywordSearch(c.keywords).filter(), expected)
          << c.keywords.size() << " keywords, avx2 " << avx2;
    }
  }
}

// A filter asked for is used, however many keywords there are, or refused
// when it cannot serve them; it is never swapped for another.
TEST(KeywordSearchTest, ForcedFilterIsUsedOrRefused) {
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("name" + std::to_string(i));
  for (const SearchConfig& config : all_search_configs()) {
    UseAvx2 use(config.avx2);
    for (const auto& keywords : {many, std::vector<std::string>{"a"},
                                 std::vector<std::string>{"abc", "de"}}) {
      if (should_serve(config, keywords)) {
        EXPECT_EQ(KeywordSearch(keywords, config.filter).filter(),
                  config.filter)
            << config.name() << ", " << keywords.size() << " keywords";
      } else {
        EXPECT_FALSE(KeywordSearch::can_serve(config.filter, keywords));
        EXPECT_THROW(KeywordSearch(keywords, config.filter),
                     std::invalid_argument)
            << config.name() << ", " << keywords.size() << " keywords";
      }
    }
  }
}

// Pieces of text and keywords that exercise the corners: ASCII of both
// cases, characters whose lower-case form is special, combining marks,
// white space and supplementary-plane letters.
// clang-format off
const char* const kPieces[] = {
    "a", "B", "i", "I", "k", "K", "s", "S", " ", ".", "_", "-", "0",
    "\xC4\xB0",          // capital I with dot above
    "\xC4\xB1",          // dotless i
    "\xCC\x87",          // combining dot above
    "\xE2\x84\xAA",      // kelvin sign
    "\xCE\xA3", "\xCF\x83", "\xCF\x82",  // sigmas
    "\xCE\x91",                          // alpha
    "\xC3\x9F", "\xE1\xBA\x9E",          // sharp s
    "\xC7\x85",                          // title-case dz
    "\xC3\x89", "\xC3\xA9",
    "\xD0\x96", "\xD0\xB6",  // Cyrillic zhe
    "\xE1\x8E\xA0",          // Cherokee
    "\xF0\x90\x90\x80",      // Deseret capital
    "\xF0\x9F\x98\x80",      // emoji
    "\xC2\xA0", "\t",
};
// clang-format on
constexpr size_t kAsciiPieces = 13;  // kPieces[0, 13) are ASCII

TEST(KeywordSearchTest, AgreesWithReferenceOnGeneratedText) {
  std::mt19937 rng(2024);
  auto random_text = [&](size_t min_len, size_t max_len, size_t pieces) {
    std::string s;
    size_t len = min_len + rng() % (max_len - min_len + 1);
    for (size_t i = 0; i < len; ++i) s += kPieces[rng() % pieces];
    return s;
  };
  size_t matched = 0;
  std::map<std::string, size_t> ran;
  for (int round = 0; round < 300; ++round) {
    // Short keywords of any pieces, and (every other round) keywords of
    // three pieces or more, mostly ASCII, that the nibble tables serve.
    // Every sixth round, long keywords that share their start (names with
    // the same first name), for the hashes of long keywords.
    std::vector<std::string> keywords;
    size_t count = 1 + rng() % (round % 2 ? 8 : 4);
    const std::string stem =
        round % 6 == 5 ? random_text(4, 9, kAsciiPieces) : std::string();
    for (size_t k = 0; k < count; ++k) {
      std::string kw =
          round % 6 == 5 ? stem + random_text(1, 8, kAsciiPieces)
          : round % 2
              ? random_text(3, 5, rng() % 4 ? kAsciiPieces : std::size(kPieces))
              : random_text(0, 3, std::size(kPieces));
      if (kw.empty()) kw = "a";
      keywords.push_back(kw);
    }
    std::vector<std::string> lines;
    std::vector<std::optional<Match>> expected;
    for (int l = 0; l < 50; ++l) {
      lines.push_back(random_text(0, 30, std::size(kPieces)));
      if (round % 2 && l % 2) {
        // Plant a keyword, for lines long enough to hold a match.
        lines.back() += keywords[rng() % keywords.size()] +
                        random_text(0, 40, std::size(kPieces));
      }
      expected.push_back(reference_find(keywords, lines.back()));
      if (expected.back()) ++matched;
    }
    for_each_search_config(keywords, ran, [&](const SearchConfig& config) {
      const KeywordSearch search(keywords, config.filter);
      KeywordSearch::Scratch scratch;
      for (size_t l = 0; l < lines.size(); ++l) {
        const size_t shift = (static_cast<size_t>(round) + l) % kLaneShifts;
        ASSERT_EQ(describe(find_shifted(search, lines[l], shift, scratch)),
                  describe(expected[l]))
            << "line: " << lines[l] << ", shift " << shift;
      }
    });
  }
  // The generator must actually produce matches for the comparison to mean
  // something, and each configuration must have had its share.
  EXPECT_GT(matched, 3000u);
  expect_every_config_ran(ran, 50);
}

// Whether a keyword occurs at t[p] with ASCII case folding.
bool occurs_folded(const std::vector<std::string>& lowered, std::string_view t,
                   size_t p) {
  for (const std::string& k : lowered) {
    if (k.empty() || p + k.size() > t.size()) continue;
    size_t i = 0;
    while (i < k.size() && (t[p + i] >= 'A' && t[p + i] <= 'Z'
                                ? static_cast<char>(t[p + i] | 0x20)
                                : t[p + i]) == k[i]) {
      ++i;
    }
    if (i == k.size()) return true;
  }
  return false;
}

// next_candidate, walked through generated text shifted across the lanes:
// it skips no place where an ASCII keyword occurs with ASCII folding and no
// lead byte of U+0130 or U+212A, and stops only where a keyword occurs with
// ASCII folding or at a byte that is not ASCII.
TEST(KeywordSearchTest, NextCandidateSkipsNoOccurrence) {
  std::mt19937 rng(99);
  std::map<std::string, size_t> ran;
  size_t stops = 0;
  for (int round = 0; round < 120; ++round) {
    std::vector<std::string> keywords(1 + rng() % (round % 3 ? 30 : 4));
    std::vector<std::string> lowered, ascii;
    // Every seventh round, long ASCII keywords that share their start.
    const size_t stem = round % 7 == 6 ? 4 + rng() % 6 : 0;
    for (std::string& kw : keywords) {
      if (stem != 0) kw = keywords[0].substr(0, stem);
      size_t len =
          (stem != 0 ? 3 + rng() % 6 : (round % 4 ? 3 : 1) + rng() % 5);
      for (size_t i = 0; i < len; ++i) {
        kw += kPieces[rng() % (round % 5 == 0 && stem == 0 ? std::size(kPieces)
                                                           : kAsciiPieces)];
      }
      lowered.push_back(
          common::encode_utf8(common::to_lower(common::decode_utf8(kw))));
      if (common::decode_utf8(lowered.back()).size() == lowered.back().size()) {
        ascii.push_back(lowered.back());
      }
    }
    // Every other round, quiet runs between the pieces, for the loops that
    // skip them.
    std::string text;
    for (int i = 0; i < 600; ++i) {
      if (round % 2 && rng() % 4 == 0) text += std::string(rng() % 150, 'q');
      if (rng() % 10 == 0) {
        text += keywords[rng() % keywords.size()];
      } else {
        text +=
            kPieces[rng() % (rng() % 20 ? kAsciiPieces : std::size(kPieces))];
      }
    }
    const size_t shift = static_cast<size_t>(round) % kLaneShifts;
    std::string buffer = std::string(shift, '#') + text;
    std::string_view t = std::string_view(buffer).substr(shift);
    for_each_search_config(keywords, ran, [&](const SearchConfig& config) {
      const KeywordSearch search(keywords, config.filter);
      size_t pos = 0;
      while (pos < t.size()) {
        size_t c = search.next_candidate(t.data(), pos, t.size());
        ASSERT_LE(c, t.size());
        for (size_t p = pos; p < c; ++p) {
          ASSERT_FALSE(occurs_folded(ascii, t, p))
              << "skipped " << p << " in round " << round;
          ASSERT_TRUE(t[p] != '\xC4' && t[p] != '\xE2')
              << "skipped " << p << " in round " << round;
        }
        if (c == t.size()) break;
        ASSERT_TRUE(occurs_folded(lowered, t, c) ||
                    static_cast<unsigned char>(t[c]) >= 0x80)
            << "stopped at " << c << " in round " << round;
        ++stops;
        pos = c + 1;
      }
    });
  }
  EXPECT_GT(stops, 10000u);
  expect_every_config_ran(ran, 20);
}

}  // namespace
}  // namespace pennowick
