#include "pennowick/scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "common/platform.h"

namespace pennowick {
namespace {

TEST(HitLineTest, Windows) {
  struct Case {
    std::string line;
    Match match;
    int64_t context;
    std::string expected;
  };
  std::string long_line;
  for (int i = 0; i < 300; ++i) long_line += static_cast<char>('a' + i % 26);
  const Case cases[] = {
      {"abc KEY def", {0, 4, 7}, 0, "Line 9: ...KEY..."},
      {"abc KEY def", {0, 4, 7}, 2, "Line 9: ...c KEY d..."},
      // The window is trimmed at both ends only.
      {"abc  KEY  def", {0, 5, 8}, 2, "Line 9: ...KEY..."},
      {"ab  KEY  d", {0, 4, 7}, 3, "Line 9: ...b  KEY  d..."},
      // Clipped at the ends of the line, the dots stay.
      {"KEY", {0, 0, 3}, 100, "Line 9: ...KEY..."},
      {"x KEY", {0, 2, 5}, INT64_MAX, "Line 9: ...x KEY..."},
      {"x KEY", {0, 2, 5}, -3, "Line 9: ...KEY..."},
      // 300 characters, a keyword of 4 at 150, context 100: positions 50 to
      // 253.
      {long_line, {0, 150, 154}, 100,
       "Line 9: ..." + long_line.substr(50, 204) + "..."},
      // Positions count code points, not bytes.
      {"\xC3\xA9\xC3\xA9 KEY \xC3\xA9\xC3\xA9", {0, 3, 6}, 2,
       "Line 9: ...\xC3\xA9 KEY \xC3\xA9..."},
      {"\xF0\x9F\x98\x80KEY\xF0\x9F\x98\x80", {0, 1, 4}, 1,
       "Line 9: ...\xF0\x9F\x98\x80KEY\xF0\x9F\x98\x80..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(make_hit_line(9, c.line, c.match, c.context), c.expected);
  }
}

class ScanFileTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for_each_line(path_, [&](uint64_t n, std::string_view line) {
      EXPECT_EQ(n, out.size() + 1);
      out.emplace_back(line);
    });
    return out;
  }
  void TearDown() override {
    std::remove(path_.c_str());
    std::remove(hits_.c_str());
  }
  std::string path_ = "scan_test_listing.txt";
  std::string hits_ = "scan_test_hits.txt";
};

TEST_F(ScanFileTest, LinesAndIllFormedBytes) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\r", {"a", "b"}},
      // Ill-formed bytes go before the line ends are found.
      {"a\r\xFF\nb", {"a", "b"}},
      {"k\xFF" "ey\n", {"key"}},
      {"\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},
      {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    write(c.bytes);
    EXPECT_EQ(lines(), c.lines);
  }
}

TEST_F(ScanFileTest, LinesAcrossBlockBoundaries) {
  // Lines, CR LF pairs and multi-byte characters fall across the 4 MiB
  // block boundary at every offset near it.
  const size_t block = 4u << 20;
  for (size_t shift = 0; shift < 6; ++shift) {
    std::string bytes(block - 3 + shift, 'x');
    bytes += "\r\n\xE2\x82\xAC\r\xC3\xA9\n";
    write(bytes);
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 3u) << shift;
    EXPECT_EQ(got[0].size(), block - 3 + shift);
    EXPECT_EQ(got[1], "\xE2\x82\xAC");
    EXPECT_EQ(got[2], "\xC3\xA9");
  }
}

TEST_F(ScanFileTest, SearchWritesHitsFile) {
  write("first\nsecret one\n\nanother SECRET\rnone\n");
  HitList hits = search_mft(path_, {"secret"}, hits_, 3);
  std::vector<std::string> expected = {"Line 2: ...secret on...",
                                       "Line 4: ...er SECRET..."};
  EXPECT_EQ(hits.lines(), expected);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1], expected[1]);
  std::string eol(common::line_end());
  EXPECT_EQ(common::read_file(hits_), expected[0] + eol + expected[1] + eol);
}

TEST_F(ScanFileTest, NoKeywordsGivesAnEmptyHitsFile) {
  write("anything\n");
  std::ofstream(hits_) << "old content";
  EXPECT_TRUE(search_mft(path_, {}, hits_, 100).empty());
  EXPECT_EQ(common::read_file(hits_), "");
}

TEST_F(ScanFileTest, UnreadableListingWritesNothing) {
  EXPECT_THROW(search_mft("no-such-listing.txt", {"a"}, hits_, 1),
               common::InputError);
  EXPECT_THROW(search_mft(".", {"a"}, hits_, 1), common::InputError);
  EXPECT_FALSE(common::path_exists(hits_));
}

TEST_F(ScanFileTest, HitsFileInMissingFolderFails) {
  write("a\n");
  EXPECT_THROW(search_mft(path_, {"a"}, "no-such-folder/hits.txt", 1),
               common::OutputError);
}

}  // namespace
}  // namespace pennowick
