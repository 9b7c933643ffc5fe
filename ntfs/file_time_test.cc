#include "ntfs/file_time.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace trewint {
namespace {

constexpr uint64_t kSecond = 10000000;
constexpr uint64_t kDay = 86400 * kSecond;
// 1970-01-01 as a FILETIME.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

TEST(FileTimeTest, FormatsAllDigitsAndLeavesOutZeroAndTheFarFuture) {
  const struct {
    uint64_t time;
    std::string text;
  } cases[] = {
      {0, ""},
      {1, "1601-01-01 00:00:00.0000001"},
      {kUnixEpoch, "1970-01-01 00:00:00.0000000"},
      {kUnixEpoch + 1234567, "1970-01-01 00:00:00.1234567"},
      {kUnixEpoch - 1, "1969-12-31 23:59:59.9999999"},
      // 2000-02-29 12:34:56.7000000: a leap day of a year divisible by 400.
      {kUnixEpoch + 11016 * kDay + (12 * 3600 + 34 * 60 + 56) * kSecond +
           7000000,
       "2000-02-29 12:34:56.7000000"},
      // 2100 is not a leap year: the day after 02-28 is 03-01.
      {kUnixEpoch + 47540 * kDay, "2100-02-28 00:00:00.0000000"},
      {kUnixEpoch + 47541 * kDay, "2100-03-01 00:00:00.0000000"},
      {2650467743999999999ull, "9999-12-31 23:59:59.9999999"},
      {2650467744000000000ull, ""},
      {0xFFFFFFFFFFFFFFFFull, ""},
      {0x8000000000000000ull, ""},
  };
  // Each time several times over, in changing order: the texts of recent
  // times are kept and must be those of the right time.
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[round == 1 ? std::size(cases) - 1 - i : i];
      std::string out = "x";
      append_file_time(c.time, out);
      EXPECT_EQ(out, "x" + c.text) << c.time << " round " << round;
    }
  }
}

// The date of the last call is kept; a call on another day must not reuse it.
TEST(FileTimeTest, DayChangesBetweenCalls) {
  std::string out;
  append_file_time(kUnixEpoch + kDay - 1, out);
  out += '|';
  append_file_time(kUnixEpoch + kDay, out);
  out += '|';
  append_file_time(kUnixEpoch + kDay - 1, out);
  EXPECT_EQ(out,
            "1970-01-01 23:59:59.9999999|1970-01-02 00:00:00.0000000|"
            "1970-01-01 23:59:59.9999999");
}

TEST(FileTimeTest, UnixTimesKeepTheFractionAndTheSign) {
  const struct {
    uint64_t time;
    std::string text;
  } cases[] = {
      {0, "0"},
      {kUnixEpoch, "0"},
      {kUnixEpoch + 1, "0.0000001"},
      {kUnixEpoch + 1595679952 * kSecond + 3989637, "1595679952.3989637"},
      {kUnixEpoch + 1595679952 * kSecond + 5000000, "1595679952.5000000"},
      {kUnixEpoch + 1595679952 * kSecond, "1595679952"},
      // Past 2106, where 32-bit seconds end.
      {kUnixEpoch + 4294967296 * kSecond, "4294967296"},
      {kUnixEpoch - 1, "-0.0000001"},
      {kUnixEpoch - 15 * kSecond / 10, "-1.5000000"},
      {1, "-11644473599.9999999"},
      {0xFFFFFFFFFFFFFFFFull, "1833029933770.9551615"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_unix_time(c.time, out);
    EXPECT_EQ(out, "x" + c.text) << c.time;
  }
}

}  // namespace
}  // namespace trewint
