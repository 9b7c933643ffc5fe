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
  const std::string bytes = "FILE0" + std::string(5000, 'x');
  auto keep = [&](ScratchCopy& copy, size_t from, size_t to) {
    copy.keep(from, reinterpret_cast<const unsigned char*>(bytes.data()) + from,
              to - from);
  };
  {
    ScratchCopy copy(folder);
    keep(copy, 2000, bytes.size());
    keep(copy, 0, 2000);
    ByteSource* kept = copy.kept(4000);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size(), 4000u);
    char got[8];
    ASSERT_EQ(kept->read_at(3, got, 4), 4u);
    EXPECT_EQ(std::string(got, 4), "E0xx");
    EXPECT_EQ(kept->read_at(3998, got, 8), 2u);
  }
  // Where no scratch file can be made, nothing is kept and the listing
  // reads its source again.
  ScratchCopy none(folder + "/missing");
  keep(none, 0, bytes.size());
  EXPECT_EQ(none.kept(bytes.size()), nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trewint
