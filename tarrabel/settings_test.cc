#include "tarrabel/settings.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/platform.h"
#include "common/testing/config_errors.h"

namespace tarrabel {
namespace {

constexpr const char* kIni = "settings_test.ini";

class LoadConfigTest : public testing::Test {
 protected:
  void TearDown() override { std::remove(kIni); }
};

TEST_F(LoadConfigTest, ReadsTheFivePathsAsConfigured) {
  common::write_file(kIni,
                     "[rawcopy]\n"
                     "RawCopy_Exe = C:\\Tools\\RawCopy64.exe\n"
                     "file_name_path = C:0\n"
                     "output_dir = D:\\Case 12\\out\\\n"
                     "output_name = $MFT\n"
                     "log_file: %(output_dir)srawcopy.log\n");
  CopySettings s = load_config(kIni);
  EXPECT_EQ(s.rawcopy_exe, "C:\\Tools\\RawCopy64.exe");
  EXPECT_EQ(s.file_name_path, "C:0");
  EXPECT_EQ(s.output_dir, "D:\\Case 12\\out\\");
  EXPECT_EQ(s.output_name, "$MFT");
  EXPECT_EQ(s.log_file, "D:\\Case 12\\out\\rawcopy.log");
}

// The keys are read in the record's order, so the first one missing is the
// one named.
TEST_F(LoadConfigTest, NamesTheFirstMissingSectionOrKey) {
  const std::string ini = kIni;
  common::testing::expect_config_errors(
      kIni, load_config,
      {
          {"", ini + ": section 'rawcopy' is missing (the file is missing or "
                     "unreadable)"},
          {"[RawCopy]\nrawcopy_exe = x\n",
           ini + ": section 'rawcopy' is missing"},
          {"[rawcopy]\n",
           ini + ": key 'rawcopy_exe' is missing in section 'rawcopy'"},
          {"[rawcopy]\nrawcopy_exe = x\nfile_name_path = y\nlog_file = z\n",
           ini + ": key 'output_dir' is missing in section 'rawcopy'"},
          {"[rawcopy]\nrawcopy_exe = x\nfile_name_path = y\noutput_dir = o\n",
           ini + ": key 'output_name' is missing in section 'rawcopy'"},
          {"[rawcopy]\nrawcopy_exe = x\nfile_name_path = y\noutput_dir = o\n"
           "output_name = n\n",
           ini + ": key 'log_file' is missing in section 'rawcopy'"},
          {"rawcopy_exe = x\n", ini + ":1: "},
      });
}

}  // namespace
}  // namespace tarrabel
