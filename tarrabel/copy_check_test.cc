#include "tarrabel/copy_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/platform.h"

namespace tarrabel {
namespace {

class VerifyCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    common::create_directories(kFolder);
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }

  static constexpr const char* kFolder = "copy_check_test_files";
};

TEST_F(VerifyCopyTest, RecordsSizeAndDigestOrWhatIsWrong) {
  const std::string dir = std::string(kFolder) + "/out";
  struct Case {
    std::string output_dir;
    std::string output_name;
    std::optional<std::string> file;  // written there first
    bool folder;                      // or a folder made there
    bool verified;
    std::string record;
  };
  const Case cases[] = {
      {dir, "abc.bin", "abc", false, true,
       "[INFO] Copy verified: 3 bytes, SHA-256 "
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {dir + "/", "empty.bin", "", false, true,
       "[INFO] Copy verified: 0 bytes, SHA-256 "
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {dir, "$MFT", std::string(1000000, 'a'), false, true,
       "[INFO] Copy verified: 1000000 bytes, SHA-256 "
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {dir, "never.bin", std::nullopt, false, false,
       "[ERROR] Copy missing: " + common::join_path(dir, "never.bin") +
           " does not exist"},
      {dir, "a folder", std::nullopt, true, false,
       "[ERROR] Copy unreadable: cannot read '" +
           common::join_path(dir, "a folder") + "': it is a folder"},
  };
  const LocalTime time{2024, 3, 9, 7, 5, 2, 45};
  const std::string stamp = "2024-03-09 07:05:02,045 ";
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    common::create_directories(dir);
    CopySettings settings{"tool", "C:0", c.output_dir, c.output_name,
                          std::string(kFolder) + "/run.log"};
    if (c.file) common::write_file(dir + "/" + c.output_name, *c.file);
    if (c.folder) common::create_directories(dir + "/" + c.output_name);
    common::write_file(settings.log_file, "");
    bool verified;
    {
      RunLog log(settings.log_file, [&] { return time; });
      verified = verify_copy(settings, log);
    }
    EXPECT_EQ(verified, c.verified) << c.output_name;
    EXPECT_EQ(common::read_file(settings.log_file),
              stamp + c.record + std::string(common::line_end()))
        << c.output_name;
  }
}

}  // namespace
}  // namespace tarrabel
