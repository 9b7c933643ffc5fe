#include "pennowick/keyword_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pennowick {
namespace {

// The lowest pattern number (of ASCII patterns only, with `ascii_only`)
// whose bytes occur at t[at] with ASCII capitals folded, or kNone: every
// pattern compared in turn.
uint32_t plain_best_at(const KeywordTable& table, std::string_view t, size_t at,
                       bool ascii_only) {
  const std::vector<Pattern>& patterns = table.patterns();
  for (size_t i = 0; i < patterns.size(); ++i) {
    const std::string& b = patterns[i].bytes;
    if ((ascii_only && !patterns[i].ascii) || at + b.size() > t.size()) {
      continue;
    }
    size_t k = 0;
    while (k < b.size()) {
      char c = t[at + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
      if (c != b[k]) break;
      ++k;
    }
    if (k == b.size()) return static_cast<uint32_t>(i);
  }
  return KeywordTable::kNone;
}

// Lists of names that start alike for 4 to 20 bytes and more, as long lists
// of people and folders do, so that buckets and their runs of 8, 12 and 16
// bytes hold many members, some of them shorter than 8 bytes or not ASCII;
// at every place of text made of the same names, cut anywhere, the member
// search agrees with comparing every pattern, whichever buckets are
// searched through their runs: all, the big ones, none.
TEST(KeywordTableTest, MemberSearchAgreesWithEveryPattern) {
  // Stems that part at the 3rd, 5th, 13th and 14th byte; the names cut
  // them anywhere and go on with a few letters.
  const std::string stems[] = {"thompson, james k. 1990",
                               "thompson, jane smith",
                               "thomas",
                               "users\\jsmith12\\documents",
                               "users\\jsmith1\\x",
                               "th\xC3\xA9odore martin",
                               "abcdefghijklmnopqrstuvwxyz"};
  // Few letters after the stems, so that many names share 8, 12, 16 bytes
  // and part just before or after.
  const char* const tails[] = {"a", "B", " ", "\\", "\xC3\xA9", "\0"};
  std::mt19937 rng(28);
  auto name = [&](size_t longest_tail) {
    const std::string& stem = stems[rng() % std::size(stems)];
    std::string s = stem.substr(0, 4 + rng() % (stem.size() - 3));
    for (size_t i = rng() % (longest_tail + 1); i > 0; --i) {
      const char* tail = tails[rng() % std::size(tails)];
      s += *tail == '\0' ? std::string(1, '\0') : std::string(tail);
    }
    return s;
  };
  size_t found = 0, places = 0;
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> keywords;
    const size_t count = round % 3 == 0 ? 40 : 600;
    for (size_t k = 0; k < count; ++k) {
      keywords.push_back(name(12));
      // Capitals lower-case to the same pattern.
      char& c = keywords.back()[rng() % keywords.back().size()];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c ^ 0x20);
    }
    std::string text;
    while (text.size() < 3000) {
      std::string piece = rng() % 4 ? name(14) : keywords[rng() % count];
      if (rng() % 3 == 0) {
        char& c = piece[rng() % piece.size()];
        c = static_cast<char>(c ^ (1 << (rng() % 6)));
      }
      text += piece;
    }
    for (uint32_t indexed_from :
         {uint32_t{1}, KeywordTable::kIndexedBucket, KeywordTable::kNone}) {
      const KeywordTable table(keywords, indexed_from);
      // The text ends at every length now and then, for places near its end.
      for (size_t n : {text.size(), text.size() - 1 - rng() % 20}) {
        std::string_view t(text.data(), n);
        const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
        for (size_t at = 0; at < n; ++at) {
          for (bool ascii_only : {false, true}) {
            const uint32_t expected = plain_best_at(table, t, at, ascii_only);
            ASSERT_EQ(table.best_index_at(bytes, n, at, KeywordTable::kNone,
                                          ascii_only),
                      expected)
                << "round " << round << ", runs from " << indexed_from
                << " members, at " << at << " of " << n << ", ascii only "
                << ascii_only << ": " << t.substr(at, 30);
            found += expected != KeywordTable::kNone;
            ++places;
          }
        }
      }
    }
  }
  // Most places hold no keyword; enough of them do.
  EXPECT_GT(found, places / 40);
}

}  // namespace
}  // namespace pennowick
