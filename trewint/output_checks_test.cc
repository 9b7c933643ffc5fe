/*
 * Runs check_outputs over a table of output paths, some fit to write and some that clash with a
 * source, segment, input or other output, and matches the messages. Real files in a scratch folder
 * back the paths, because the checks look at what exists on disk. At the end it makes sure that
 * the checks themselves left the folder as it was.
 */
#include "trewint/output_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace trewint {
namespace {

// Gives each test a fresh folder with three image segments, an earlier listing and a journal
// input. SetUp also deletes the folder first, so that leftovers of a run that was cut short cannot
// change the outcome.
class OutputChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    std::filesystem::create_directories(std::string(kFolder) + "/sub");
    for (const char* name :
         {"disk.E01", "disk.E02", "disk.E03", "old.csv", "UsnJrnl_J.bin"}) {
      common::write_file(std::string(kFolder) + "/" + name, "bytes");
    }
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }
  // Relative on purpose of the cases: "./" can be put before it to spell the same file another
  // way, and the expected messages hold this name literally, so a change here means changing them
  // too.
  static constexpr const char* kFolder = "output_checks_test_dir";
};

TEST_F(OutputChecksTest, RefusesOutputsThatTheRunReadsOrThatAreOneFile) {
  const std::string d = kFolder;
  const std::string source = d + "/disk.E01";
  const std::vector<std::string> segments = {d + "/disk.E01", d + "/disk.E02",
                                             d + "/disk.E03"};
  std::vector<std::string> all_segments = segments;
#ifndef _WIN32
  ::mkfifo((d + "/fifo").c_str(), 0600);
#endif
  // `journal` stands last and has a default so that cases without a journal file can leave it out.
  // Several cases spell one file in two ways, such as "sub/../out.csv" and "out.csv", also where
  // the file does not exist yet.
  const struct {
    const char* what;
    std::vector<std::string> segments;
    std::string listing, copy;  // copy empty: none
    std::string error;          // part of it; empty: none
    std::string journal = "";   // the journal_file; empty: none
  } cases[] = {
      {"outputs of their own", segments, d + "/out.csv", d + "/out.bin", ""},
      {"an earlier listing, replaced", segments, d + "/old.csv", "", ""},
      {"the listing is the source",
       {},
       "./" + source,
       "",
       "listing_file './output_checks_test_dir/disk.E01' is the MFT file "
       "itself; writing the listing would destroy it"},
      {"the copy is a later segment", segments, d + "/out.csv",
       d + "/sub/../disk.E02",
       "mft_copy 'output_checks_test_dir/sub/../disk.E02' is segment 2 "
       "('output_checks_test_dir/disk.E02') of the EWF image "
       "'output_checks_test_dir/disk.E01'; writing the copy would destroy "
       "it"},
      {"the listing is the last segment", segments, d + "/disk.E03", "",
       "listing_file 'output_checks_test_dir/disk.E03' is segment 3"},
      {"both outputs name one file that does not exist yet", segments,
       d + "/out.csv", "./" + d + "/out.csv",
       "mft_copy './output_checks_test_dir/out.csv' is the listing_file too"},
      {"both outputs name one file that exists", segments, d + "/old.csv",
       d + "/sub/../old.csv", "is the listing_file too"},
      {"a journal file of its own", segments, d + "/out.csv", "", "",
       d + "/journal.csv"},
      {"the journal file is the $J it reads", segments, d + "/out.csv", "",
       "journal_file 'output_checks_test_dir/./UsnJrnl_J.bin' is the "
       "usn_journal_file 'output_checks_test_dir/UsnJrnl_J.bin', which the "
       "run reads; writing the journal file would destroy it",
       d + "/./UsnJrnl_J.bin"},
      {"the listing is the $J", segments, d + "/UsnJrnl_J.bin", "",
       "writing the listing would destroy it", d + "/journal.csv"},
      {"the journal file is the listing", segments, d + "/out.csv", "",
       "journal_file 'output_checks_test_dir/sub/../out.csv' is the "
       "listing_file too",
       d + "/sub/../out.csv"},
      {"the journal file is the source", segments, d + "/out.csv", "",
       "journal_file 'output_checks_test_dir/disk.E01' is the MFT file itself",
       d + "/disk.E01"},
      {"the listing is a folder", segments, d + "/sub", "",
       "listing_file 'output_checks_test_dir/sub' is a folder; the listing "
       "is written to a file only"},
#ifndef _WIN32
      {"the copy is a FIFO", segments, d + "/out.csv", d + "/fifo",
       "mft_copy 'output_checks_test_dir/fifo' is a FIFO (named pipe); the "
       "copy is written to a file only"},
      {"the listing is a character device", segments, "/dev/null", "",
       "listing_file '/dev/null' is a character device"},
#endif
  };
  for (const auto& c : cases) {
    // The order matters: in a clash of two outputs the later one is named first in the message. A
    // journal file equal to the listing is thus reported as "journal_file ... is the listing_file
    // too", not the other way round.
    std::vector<NamedOutput> outputs = {{"listing_file", c.listing}};
    if (!c.copy.empty()) outputs.push_back({"mft_copy", c.copy});
    if (!c.journal.empty()) outputs.push_back({"journal_file", c.journal});
    try {
      check_outputs(source, c.segments, outputs,
                    {{"usn_journal_file", d + "/UsnJrnl_J.bin"}});
      // Reached only when nothing was thrown, so it fails each case that expects an error.
      EXPECT_EQ(c.error, "") << c.what << ": no error";
    } catch (const common::OutputError& e) {
      // Needed beside the search below: an empty `error` is found in every text, so an unexpected
      // exception would otherwise pass.
      EXPECT_NE(c.error, "") << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  // Nothing was written or made by the checks.
  EXPECT_FALSE(common::path_exists(d + "/out.csv"));
  // One case named this segment as the copy's target; its content must be what SetUp wrote.
  EXPECT_EQ(common::read_file(d + "/disk.E02"), "bytes");
}

}  // namespace
}  // namespace trewint
