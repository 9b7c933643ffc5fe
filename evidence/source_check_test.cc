#include "evidence/source_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "common/platform.h"
#include "evidence/open_path.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace trewint {
namespace {

// Every kind of path mft_file or a segment may name; those that are not
// read are refused by their kind, without being opened (a FIFO nobody
// writes to would block the open for good).
TEST(SourceCheckTest, RefusesWhatIsNeitherAFileNorADiskBeforeOpeningIt) {
  const std::string d = "source_check_test_dir";
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d + "/folder");
  common::write_file(d + "/MFT.bin", "FILE");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
#endif
  const struct {
    std::string path;
    std::string error;  // part of it; empty: taken
  } cases[] = {
      {d + "/MFT.bin", ""},
      {d + "/missing.bin", ""},  // said by the caller, in its own words
      {d + "/folder",
       "cannot read 'source_check_test_dir/folder': it is a "
       "folder"},
#ifndef _WIN32
      {d + "/fifo",
       "cannot read 'source_check_test_dir/fifo': it is a FIFO (named pipe); "
       "trewint reads files and disk or volume devices"},
      {"/dev/null", "it is a character device"},
#else
      {"\\\\.\\pipe\\trewint", "it is no volume or disk device"},
      {"\\\\.\\COM1", "it is no volume or disk device"},
#endif
  };
  for (const auto& c : cases) {
    for (bool through_open : {false, true}) {
      try {
        if (through_open) {
          if (c.error.empty()) continue;
          open_path(c.path);
        } else {
          check_source_kind(c.path);
        }
        EXPECT_EQ(c.error, "") << c.path << ": no error";
      } catch (const common::InputError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
            << c.path << ": " << e.what();
        EXPECT_NE(c.error, "") << c.path << ": " << e.what();
      }
    }
  }
  std::filesystem::remove_all(d);
}

}  // namespace
}  // namespace trewint
