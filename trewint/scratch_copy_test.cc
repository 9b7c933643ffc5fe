#include "trewint/scratch_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace trewint {
namespace {

TEST(ScratchCopyTest, KeepsTheBytesOrNothing) {
  const std::string folder = "scratch_copy_test_dir";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    ScratchCopy kept(folder);
    kept.append("FILE0");
    kept.append(std::string(5000, 'x'));
    EXPECT_TRUE(kept.whole());
    ASSERT_EQ(kept.size(), 5005u);
    char bytes[8];
    ASSERT_EQ(kept.read_at(3, bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "E0xx");
    EXPECT_EQ(kept.read_at(5003, bytes, 8), 2u);
  }
  // Where no scratch file can be made, nothing is kept and the listing
  // reads its source again.
  ScratchCopy none(folder + "/missing");
  none.append("FILE0");
  EXPECT_FALSE(none.whole());
  EXPECT_EQ(none.size(), 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trewint
