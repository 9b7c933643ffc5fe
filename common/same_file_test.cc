#include "common/same_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/platform.h"

namespace common {
namespace {

class SameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    std::filesystem::create_directories(std::string(kFolder) + "/sub");
    write_file(std::string(kFolder) + "/a.bin", "one");
    write_file(std::string(kFolder) + "/b.bin", "one");
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }
  static constexpr const char* kFolder = "same_file_test_dir";
};

TEST_F(SameFileTest, SpellingsOfOneFileAndOtherFiles) {
  const std::string d = kFolder;
  std::filesystem::create_hard_link(d + "/a.bin", d + "/link.bin");
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {d + "/a.bin", d + "/a.bin", true},
      {d + "/a.bin", "./" + d + "/a.bin", true},
      {d + "/a.bin", d + "/sub/../a.bin", true},
      {d + "/a.bin", d + "/link.bin", true},
      {d + "/a.bin", d + "/b.bin", false},  // same bytes, another file
      {d + "/a.bin", d + "/missing.bin", false},
      {d + "/missing.bin", d + "/missing.bin", false},
      {d + "/a.bin", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_file(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace common
