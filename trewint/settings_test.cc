#include "trewint/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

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

TEST_F(LoadConfigTest, ReadsTheOptionalVolumeCopyAndBodyFile) {
  const struct {
    const char* extra;
    std::optional<unsigned> volume;
    std::string mft_copy;
    std::string body_file = "";
  } cases[] = {
      {"", std::nullopt, ""},
      {"volume = 2\n", 2u, ""},
      {"volume = 65535\nmft_copy = evidence\\MFT.bin\n", 65535u,
       "evidence\\MFT.bin"},
      {"Volume:\n  3\n", 3u, ""},
      {"Body_File = D:\\Case 17\\C.body\n", std::nullopt, "",
       "D:\\Case 17\\C.body"},
  };
  for (const auto& c : cases) {
    common::write_file(kIni, std::string("[Paths]\nmft_file = d.img\n"
                                         "listing_file = l.csv\n") +
                                 c.extra);
    ListSettings s = load_config(kIni);
    EXPECT_EQ(s.volume, c.volume) << c.extra;
    EXPECT_EQ(s.mft_copy, c.mft_copy) << c.extra;
    EXPECT_EQ(s.body_file, c.body_file) << c.extra;
  }
}

TEST_F(LoadConfigTest, ReadsTheJournalSettings) {
  common::write_file(kIni,
                     "[Paths]\nmft_file = d.img\nlisting_file = l.csv\n"
                     "journal_file = Journal C.csv\n"
                     "usn_journal_file = acquired\\UsnJrnl_J.bin\n");
  ListSettings s = load_config(kIni);
  EXPECT_EQ(s.journal_file, "Journal C.csv");
  EXPECT_EQ(s.usn_journal_file, "acquired\\UsnJrnl_J.bin");
  common::write_file(kIni, "[Paths]\nmft_file = d.img\nlisting_file = l.csv\n");
  s = load_config(kIni);
  EXPECT_EQ(s.journal_file, "");
  EXPECT_EQ(s.usn_journal_file, "");
}

TEST_F(LoadConfigTest, NamesWhatIsMissingOrBroken) {
  const std::string ini = kIni;
  common::testing::expect_config_errors(
      kIni, load_config,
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
          {"[Paths]\nmft_file = a\nlisting_file = b\nvolume = 0\n",
           ini + ": volume '0' is not a whole number from 1 to 65535"},
          {"[Paths]\nmft_file = a\nlisting_file = b\nvolume = 65536\n",
           ini + ": volume '65536' is not a whole number from 1 to 65535"},
          {"[Paths]\nmft_file = a\nlisting_file = b\nvolume = -1\n",
           ini + ": volume '-1' is not a whole number from 1 to 65535"},
          {"[Paths]\nmft_file = a\nlisting_file = b\nvolume = 2x\n",
           ini + ": volume '2x' is not a whole number from 1 to 65535"},
          {"[Paths]\nmft_file = a\nlisting_file = b\nvolume =\n",
           ini + ": volume '' is not a whole number from 1 to 65535"},
          {"[Paths]\nmft_file = a\nlisting_file = b\nmft_copy =\n",
           ini + ": mft_copy is given but empty"},
          {"[Paths]\nmft_file = a\nlisting_file = b\nbody_file =\n",
           ini + ": body_file is given but empty"},
          {"[Paths]\nmft_file = a\nlisting_file = b\njournal_file =\n",
           ini + ": journal_file is given but empty"},
          {"[Paths]\nmft_file = a\nlisting_file = b\nusn_journal_file =\n",
           ini + ": usn_journal_file is given but empty"},
      });
}

}  // namespace
}  // namespace trewint
