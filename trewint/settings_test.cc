#include "trewint/settings.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/errors.h"
#include "common/platform.h"
#include "common/testing/config_errors.h"

namespace trewint {
namespace {

constexpr const char* kIni = "trewint_settings_test.ini";

class LoadConfigTest : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(kIni); }
};

TEST_F(LoadConfigTest, ReadsBothPaths) {
  common::write_file(kIni,
                     "[DEFAULT]\n"
                     "case = C\n"
                     "[Paths]\n"
                     "MFT_File = MFT_%(case)s.bin\n"
                     "listing_file: D:\\Case 17\\MFT_%(case)s.csv\n");
  ListSettings s = load_config(kIni);
  EXPECT_EQ(s.mft_file, "MFT_C.bin");
  EXPECT_EQ(s.listing_file, "D:\\Case 17\\MFT_C.csv");
}

TEST_F(LoadConfigTest, NamesWhatIsMissingOrBroken) {
  const std::string ini = kIni;
  common::testing::expect_config_errors(
      kIni, [](const char* path) { load_config(path); },
      {
          {"", ini + ": section 'Paths' is missing (the file is missing or "
                     "unreadable)"},
          {"[paths]\nmft_file = a\nlisting_file = b\n",
           ini + ": section 'Paths' is missing"},
          {"[Paths]\nlisting_file = b\n",
           ini + ": key 'mft_file' is missing in section 'Paths'"},
          {"[Paths]\nmft_file = a\n",
           ini + ": key 'listing_file' is missing in section 'Paths'"},
          {"[Paths]\nmft_file = a\nmft_file = b\n",
           ini + ":3: key 'mft_file' given twice in section 'Paths'"},
          {"[Paths]\nmft_file = %(nothing)s\nlisting_file = b\n", ini + ":2: "},
      });
}

}  // namespace
}  // namespace trewint
