#include "tarrabel/acquisition.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/platform.h"

namespace tarrabel {
namespace {

TEST(BuildCommand, GluesEachValueToItsSwitch) {
  CopySettings s{"C:\\Tools\\RawCopy.exe", "C:0", "D:\\Case 12\\out\\", "$MFT",
                 "run.log"};
  EXPECT_EQ(build_command(s),
            (std::vector<std::string>{
                "C:\\Tools\\RawCopy.exe", "/FileNamePath:C:0",
                "/OutputPath:D:\\Case 12\\out\\", "/OutputName:$MFT"}));
  CopySettings empty{"tool", "", "", "", ""};
  EXPECT_EQ(build_command(empty),
            (std::vector<std::string>{
                "tool", "/FileNamePath:", "/OutputPath:", "/OutputName:"}));
}

TEST(CapturedText, ReadsEveryKindOfLineEndAsOneBreak) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"a\nb\n", "a\nb\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\n\rb", "a\n\nb"},    // LF then a lone CR: two breaks
      {"a\r\r\nb", "a\n\nb"},  // a lone CR then CR LF
      {"\r\n\r\n", "\n\n"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(captured_text(c.bytes), c.text) << "bytes: [" << c.bytes << "]";
  }
}

class CreateOutputDirTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    common::create_directories(kFolder);
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }
  static constexpr const char* kFolder = "acquisition_test_files";
};

TEST_F(CreateOutputDirTest, CreatesMissingParentsAndAcceptsAnExistingFolder) {
  CopySettings s;
  s.output_dir = std::string(kFolder) + "/case 1/out";
  create_output_dir(s);
  EXPECT_TRUE(common::is_directory(s.output_dir));
  create_output_dir(s);
  EXPECT_TRUE(common::is_directory(s.output_dir));
}

TEST_F(CreateOutputDirTest, RefusesAFileOrAnEmptyName) {
  const std::string file = std::string(kFolder) + "/a file";
  common::write_file(file, "x");
  for (const std::string& dir : {file, std::string()}) {
    CopySettings s;
    s.output_dir = dir;
    try {
      create_output_dir(s);
      ADD_FAILURE() << "created: " << dir;
    } catch (const common::OutputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("output_dir: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarrabel
