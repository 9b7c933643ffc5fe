#include "tarrabel/acquisition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// run_rawcopy in a folder of its own, with the stand-in as the tool.
class RunRawcopyTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* standin = std::getenv("TARRABEL_STANDIN");
    ASSERT_NE(standin, nullptr) << "TARRABEL_STANDIN is not set";
    standin_ = standin;
    std::filesystem::remove_all(kFolder);
    common::create_directories(std::string(kFolder) + "/out");
    common::write_file(std::string(kFolder) + "/evidence.bin", "FILE0");
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }

  static constexpr const char* kFolder = "run_rawcopy_test_files";
  std::string standin_;
};

TEST_F(RunRawcopyTest, ARecordThatCannotBeWrittenStopsTheRun) {
  const LocalTime time{2024, 3, 9, 7, 5, 2, 45};
  const std::string folder(kFolder);
  const std::string tools[] = {standin_, folder + "/no such tool"};
  for (const std::string& tool : tools) {
    SCOPED_TRACE(tool);
    const CopySettings settings{tool, folder + "/evidence.bin",
                                folder + "/out", "copy.bin",
                                folder + "/run.log"};
    std::filesystem::remove(settings.log_file);
    int records = 0;
    {
      // The second record (the exit status, or why the tool could not be
      // run) fails as a failed write does; the records after it would go
      // through.
      RunLog log(settings.log_file, [&] {
        if (++records == 2) {
          throw common::OutputError("cannot write 'run.log': disk full");
        }
        return time;
      });
      try {
        run_rawcopy(settings, log);
        ADD_FAILURE() << "no failure";
      } catch (const common::OutputError& e) {
        EXPECT_STREQ(e.what(), "cannot write 'run.log': disk full");
      }
    }
    EXPECT_EQ(records, 2);
    const std::vector<std::string> command = build_command(settings);
    std::string first = "2024-03-09 07:05:02,045 [INFO] Running RawCopy:";
    for (const std::string& word : command) first += " " + word;
    EXPECT_EQ(common::read_file(settings.log_file),
              first + std::string(common::line_end()));
  }
}

}  // namespace
}  // namespace tarrabel
