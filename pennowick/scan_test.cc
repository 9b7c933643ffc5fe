#include "pennowick/scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"

namespace pennowick {
namespace {

class ScanFileTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  void TearDown() override {
    std::remove(path_.c_str());
    std::remove(hits_.c_str());
  }
  std::string path_ = "scan_test_listing.txt";
  std::string hits_ = "scan_test_hits.txt";
};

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

// The hits file holds every hit line in order, whatever the sizes of the
// runs of hits it is written in: blocks of many small hits, blocks of none,
// and hit lines longer than a block.
TEST_F(ScanFileTest, HitsFileHoldsEveryHitInOrder) {
  struct Case {
    const char* name;
    size_t lines;       // lines of the listing
    size_t every;       // every so many holds the keyword
    size_t long_bytes;  // and line 20000 is this long (0: as the others)
  };
  const Case cases[] = {
      {"small hits in every block", 120000, 3, 0},
      {"few hits, far apart", 60000, 20011, 0},
      {"a hit line longer than a block", 30000, 7, 5 * kBlockSize},
  };
  const std::string eol(common::line_end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string listing, expected;
    for (size_t i = 1; i <= c.lines; ++i) {
      std::string line = "entry " + std::to_string(i) + ",folder\\file.txt";
      const bool long_hit = i == 20000 && c.long_bytes != 0;
      if (long_hit) line += std::string(c.long_bytes, 'x');
      if (i % c.every == 0 || long_hit) line += ",Secret";
      listing += line + "\n";
      if (i % c.every == 0 || long_hit) {
        expected += "Line " + std::to_string(i) + ": ..." + line + "..." + eol;
      }
    }
    write(listing);
    HitList hits = search_mft(path_, {"secret"}, hits_, 1 << 30);
    EXPECT_TRUE(common::read_file(hits_) == expected);
  }
}

// The hits file is the text of the pieces in order, whether they are
// written on their own or gathered with others: pieces on both sides of
// the size at which they are gathered, runs of small ones that fill the
// gathering more than once, and large ones between small ones.
TEST_F(ScanFileTest, HitsFileIsThePiecesInOrder) {
  const size_t kib = 1024;
  struct Case {
    const char* name;
    std::vector<size_t> sizes;  // of the pieces' text, in bytes
  };
  const Case cases[] = {
      {"no pieces", {}},
      {"one small", {10}},
      {"one large", {40 * kib}},
      {"around the limit", {16 * kib - 1, 16 * kib, 16 * kib + 1, 1}},
      {"small ones past 1 MiB", std::vector<size_t>(300, 5 * kib)},
      {"large between small", {3 * kib, 5 * kib, 2048 * kib, 7, 20 * kib, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitList hits("\n");
    std::string expected;
    for (size_t p = 0; p < c.sizes.size(); ++p) {
      HitList::Piece piece;
      piece.starts.push_back(0);
      piece.text = std::string(c.sizes[p] - 1, static_cast<char>('a' + p % 26));
      piece.text += "\n";
      expected += piece.text;
      hits.append(piece);
    }
    write_hits_file(hits, hits_);
    EXPECT_TRUE(common::read_file(hits_) == expected);
  }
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

// A filter asked for that cannot serve the keywords stops the scan before
// anything is read; the scan does not pick another.
TEST_F(ScanFileTest, FilterThatCannotServeIsRefused) {
  write("secret\n");
  ScanOptions options;
  options.filter = CandidateFilter::kNibbleTables;
  EXPECT_THROW(find_hits(path_, {"se"}, 1, options), std::invalid_argument);
}

TEST_F(ScanFileTest, HitsFileInMissingFolderFails) {
  write("a\n");
  EXPECT_THROW(search_mft(path_, {"a"}, "no-such-folder/hits.txt", 1),
               common::OutputError);
}

}  // namespace
}  // namespace pennowick
