#include "evidence/scratch_copy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace trewint {
namespace {

class ScratchCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    std::filesystem::create_directories(kFolder);
    for (int i = 0; i < 10000; ++i) source_bytes_ += "abcdefghij"[i % 10];
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }

  // Hands `copy` the bytes [from, to) of the source in upper case, so that
  // a reading shows which bytes came from the scratch file.
  void keep(ScratchCopy& copy, size_t from, size_t to) {
    std::string part = source_bytes_.substr(from, to - from);
    for (char& c : part) c = static_cast<char>(std::toupper(c));
    copy.keep(from, reinterpret_cast<const unsigned char*>(part.data()),
              part.size());
  }
  static std::string read(ByteSource& s, uint64_t at, size_t size) {
    std::string out(size, '\0');
    out.resize(s.read_at(at, out.data(), size));
    return out;
  }

  static constexpr const char* kFolder = "scratch_copy_test_dir";
  std::string source_bytes_;
};

TEST_F(ScratchCopyTest, ReadsKeptPartsFromTheFileAndTheRestFromTheSource) {
  MemorySource source(source_bytes_);
  ScratchCopy copy(kFolder, source, [] { return 1e9; });
  keep(copy, 4000, 6000);  // out of order, as threads hand them
  keep(copy, 0, 2000);
  keep(copy, 6000, 7000);
  ByteSource* kept = copy.kept(9000);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->size(), 9000u);
  struct Case {
    uint64_t at;
    size_t size;
    std::string want;
  } cases[] = {
      {0, 4, "ABCD"},    {1998, 4, "IJab"},   // from the file into the source
      {3998, 4, "ijAB"},                      // from the source into the file
      {5998, 4, "IJAB"},                      // two kept parts that meet
      {6998, 4, "IJab"}, {8996, 10, "ghij"},  // cut at the size asked for
      {9000, 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(read(*kept, c.at, c.size), c.want);
  // One long reading across all of them.
  std::string want = source_bytes_.substr(1000, 6500);
  for (size_t i = 0; i < want.size(); ++i) {
    const size_t at = 1000 + i;
    if (at < 2000 || (at >= 4000 && at < 7000))
      want[i] = static_cast<char>(std::toupper(want[i]));
  }
  EXPECT_TRUE(read(*kept, 1000, 6500) == want);
}

TEST_F(ScratchCopyTest, KeepsNothingMoreOnceWritingCostsMoreThanReading) {
  struct Case {
    double writing, reading;
    bool worth;
  } cases[] = {
      {0.5, 1.0, true},
      {0.74, 1.0, true},
      {0.76, 1.0, false},  // reading back would eat the rest
      {2.0, 1.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worth_keeping(c.writing, c.reading), c.worth)
        << c.writing << " " << c.reading;
  }

  // The source spends no time reading during the second stretch: that
  // stretch, written already, is still read from the file; nothing after
  // it is kept.
  MemorySource source(source_bytes_);
  ScratchCopy copy(
      kFolder, source, [] { return 1e9; }, 1000);
  keep(copy, 0, 1000);
  keep(copy, 1000, 2000);
  keep(copy, 2000, 3000);
  keep(copy, 3000, 4000);
  ByteSource* kept = copy.kept(4000);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(read(*kept, 998, 4), "IJAB");
  EXPECT_EQ(read(*kept, 1996, 8), "GHIJabcd");
  EXPECT_EQ(read(*kept, 2996, 8), "ghijabcd");
}

TEST_F(ScratchCopyTest, KeepsNothingWhereNoFileCanBeMade) {
  MemorySource source(source_bytes_);
  ScratchCopy copy(std::string(kFolder) + "/missing", source,
                   [] { return 1e9; });
  keep(copy, 0, 1000);
  EXPECT_EQ(copy.kept(1000), nullptr);
}

}  // namespace
}  // namespace trewint
