#include "tarrabel/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/platform.h"

namespace tarrabel {
namespace {

const LocalTime kTime{2024, 3, 9, 7, 5, 2, 45};

TEST(FormatTimeStamp, PadsEveryField) {
  struct Case {
    LocalTime time;
    std::string text;
  };
  const Case cases[] = {
      {kTime, "2024-03-09 07:05:02,045"},
      {{1999, 12, 31, 23, 59, 59, 999}, "1999-12-31 23:59:59,999"},
      {{987, 1, 1, 0, 0, 0, 0}, "0987-01-01 00:00:00,000"},
      {{2030, 10, 20, 12, 30, 40, 5}, "2030-10-20 12:30:40,005"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_time_stamp(c.time), c.text);
}

TEST(FormatRecord, PrefixesOnlyTheFirstLineOfAMessage) {
  struct Case {
    LogLevel level;
    std::string message;
    std::string line_end;
    std::string record;
  };
  const std::string ts = "2024-03-09 07:05:02,045";
  const Case cases[] = {
      {LogLevel::kInfo, "Return code: 0", "\n",
       ts + " [INFO] Return code: 0\n"},
      {LogLevel::kError, "boom", "\r\n", ts + " [ERROR] boom\r\n"},
      {LogLevel::kInfo, "", "\n", ts + " [INFO] \n"},
      {LogLevel::kInfo, "STDOUT:\nline 1\nline 2", "\r\n",
       ts + " [INFO] STDOUT:\r\nline 1\r\nline 2\r\n"},
      // A message that ends in a line break keeps its empty last line.
      {LogLevel::kError, "STDERR:\nwarning\n", "\n",
       ts + " [ERROR] STDERR:\nwarning\n\n"},
      {LogLevel::kInfo, "STDOUT:\n\n\nx", "\n",
       ts + " [INFO] STDOUT:\n\n\nx\n"},
      {LogLevel::kInfo, "a\r\nb\rc\n", "\r\n",
       ts + " [INFO] a\r\nb\r\nc\r\n\r\n"},
      {LogLevel::kInfo, "\n", "\n", ts + " [INFO] \n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_record(kTime, c.level, c.message, c.line_end), c.record)
        << "message: [" << c.message << "]";
  }
}

class RunLogTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    common::create_directories(kFolder);
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }

  static constexpr const char* kFolder = "run_log_test_files";
  const std::string path_ = std::string(kFolder) + "/run.log";
};

TEST_F(RunLogTest, AppendsRecordsAcrossRuns) {
  const Clock clock = [] { return kTime; };
  const std::string nl(common::line_end());
  const std::string ts = "2024-03-09 07:05:02,045";
  {
    RunLog log(path_, clock);
    log.info("first run");
    // Each record reaches the file at once, before the log is closed.
    EXPECT_EQ(common::read_file(path_), ts + " [INFO] first run" + nl);
    log.error("STDERR:\ntwo\nlines");
  }
  {
    RunLog log(path_, clock);
    log.info("second run");
  }
  EXPECT_EQ(common::read_file(path_),
            ts + " [INFO] first run" + nl +                                 //
                ts + " [ERROR] STDERR:" + nl + "two" + nl + "lines" + nl +  //
                ts + " [INFO] second run" + nl);
}

TEST_F(RunLogTest, CannotBeOpenedWhereNoFileCanBe) {
  const std::string cases[] = {
      std::string(kFolder) +
          "/missing folder/run.log",  // the folder is not made
      kFolder,                        // a folder
      "",
  };
  for (const std::string& path : cases) {
    try {
      RunLog log(path);
      ADD_FAILURE() << "opened: " << path;
    } catch (const common::OutputError& e) {
      EXPECT_NE(std::string(e.what()).find("'" + path + "'"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_FALSE(common::path_exists(std::string(kFolder) + "/missing folder"));
}

TEST(LocalTimeNow, IsAPlausibleMoment) {
  LocalTime t = local_time_now();
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
  EXPECT_TRUE(t.second >= 0 && t.second <= 60);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
}

}  // namespace
}  // namespace tarrabel
