#include "pennowick/line_ends.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pennowick/testing/search_configs.h"

namespace pennowick {
namespace {

// The line-end primitives on short texts, each also placed after a run of
// filler long enough for the 16- and 32-byte loops to reach it, at every
// lane, with SSE2 and AVX2.
TEST(LineEndsTest, Primitives) {
  struct Case {
    std::string text;
    uint64_t ends;      // count_line_ends(text)
    size_t first_end;   // find_line_end(text, 0, n)
    size_t last_start;  // find_line_start(text, 0, n)
    size_t whole;       // end_of_whole_lines(text, 0, n)
  };
  const Case cases[] = {
      {"", 0, 0, 0, 0},
      {"abc", 0, 3, 0, 0},
      {"\n", 1, 0, 1, 1},
      {"\r", 1, 0, 1, 0},  // a CR at the end may yet have its LF
      {"\r\n", 1, 0, 2, 2},
      {"a\nb", 1, 1, 2, 2},
      {"a\r\nb\r", 2, 1, 5, 3},
      {"a\rb\n", 2, 1, 4, 4},
      {"\n\n\r\r\n", 4, 0, 5, 5},
      {"a\n\rb", 2, 1, 3, 3},
      {"\r\r", 2, 0, 2, 1},
  };
  const std::string filler(70, 'x');
  for (bool avx2 : {false, true}) {
    UseAvx2 use(avx2);
    for (const Case& c : cases) {
      for (size_t pad = 0; pad < filler.size(); pad += pad < 40 ? 1 : 29) {
        SCOPED_TRACE("text '" + c.text + "', " + std::to_string(pad) +
                     " bytes before, avx2 " + std::to_string(avx2));
        const std::string s = filler.substr(0, pad) + c.text;
        const char* t = s.data();
        const size_t n = s.size();
        const bool any = c.first_end < c.text.size();
        EXPECT_EQ(count_line_ends(t, n), c.ends);
        EXPECT_EQ(find_line_end(t, 0, n), pad + c.first_end);
        EXPECT_EQ(find_line_end(t, pad, n), pad + c.first_end);
        EXPECT_EQ(find_line_start(t, 0, n), any ? pad + c.last_start : 0);
        EXPECT_EQ(find_line_start(t, pad, n), pad + c.last_start);
        EXPECT_EQ(end_of_whole_lines(t, 0, n), c.whole ? pad + c.whole : 0);
      }
    }
  }
}

// Line ends counted over long texts, where the 32-byte loop does most of
// the work, against a byte-by-byte count: texts with LF only, with CR LF
// pairs (falling across every lane and step boundary), with lone CRs, and
// LF-only text with a single lone CR or CR LF far into it; from every
// offset of a lane.
TEST(LineEndsTest, CountsLongTextsLikeByteByByte) {
  struct Case {
    const char* name;
    std::vector<const char*> ends;  // drawn at random after each line
    const char* inserted;           // then put in at byte 20000
  };
  const Case cases[] = {
      {"LF only", {"\n"}, ""},
      {"CR LF only", {"\r\n"}, ""},
      {"all kinds", {"\n", "\r\n", "\r"}, ""},
      {"LF and one lone CR", {"\n"}, "\ry"},
      {"LF and one CR LF", {"\n"}, "\r\n"},
  };
  auto reference = [](const std::string& s, size_t from) {
    uint64_t count = 0;
    for (size_t i = from; i < s.size(); ++i) {
      count += s[i] == '\n' ||
               (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'));
    }
    return count;
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    std::string text;
    while (text.size() < 40000) {
      text += std::string(rng() % 90, 'y');
      text += c.ends[rng() % c.ends.size()];
    }
    text.insert(20000, c.inserted);
    for (bool avx2 : {false, true}) {
      UseAvx2 use(avx2);
      for (size_t from = 0; from < 40; ++from) {
        SCOPED_TRACE(std::string(c.name) + ", from " + std::to_string(from) +
                     ", avx2 " + std::to_string(avx2));
        ASSERT_EQ(count_line_ends(text.data() + from, text.size() - from),
                  reference(text, from));
      }
    }
  }
}

// Counts kept at 4 KiB steps: the line ends before any line start, with CR
// LF pairs falling on every side of the steps.
TEST(LineEndsTest, StepsCountLikeTheWholeText) {
  std::mt19937 rng(3);
  const char* ends[] = {"\n", "\r\n", "\r"};
  for (bool avx2 : {false, true}) {
    UseAvx2 use(avx2);
    std::string text;
    while (text.size() < 5 * LineSteps::kStep) {
      text += std::string(rng() % 40, 'y');
      text += ends[rng() % std::size(ends)];
    }
    LineSteps steps;
    EXPECT_EQ(steps.count(text.data(), text.size()),
              count_line_ends(text.data(), text.size()));
    for (size_t p = 0; p <= text.size(); ++p) {
      const bool line_start =
          p == 0 || text[p - 1] == '\n' ||
          (text[p - 1] == '\r' && (p == text.size() || text[p] != '\n'));
      if (!line_start) continue;
      ASSERT_EQ(steps.before(text.data(), p), count_line_ends(text.data(), p))
          << p << ", avx2 " << avx2;
    }
  }
}

}  // namespace
}  // namespace pennowick
