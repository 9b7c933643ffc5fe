#include "pennowick/scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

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
