/*
 * Turns FILETIME values into calendar text or Unix seconds with integer arithmetic, taking most
 * digits in pairs from a table. Calendar text goes through two caches, one of whole time stamps
 * and one of the last date, so a repeated time can cost a mere copy and a new time on the same day
 * skips the date computation. The caches are per thread, so calls need no lock.
 */
#include "ntfs/file_time.h"

#include <array>
#include <cstring>

namespace trewint {
namespace {

constexpr size_t kFileTimeSize = 27;  // "YYYY-MM-DD HH:MM:SS.fffffff"
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = 86400 * kTicksPerSecond;

// Days from 0000-03-01 in the proleptic Gregorian calendar to y-m-d.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years run from March, which puts the leap day last. For 1601-01-01 y becomes 1600, era 4, yoe
  // 0 and doy 306, giving 4 * 146097 + 306 = 584694, the value of kEpochDays.
  y -= m <= 2;
  const int64_t era = y / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe);
}

constexpr int64_t kEpochDays = days_from_civil(1601, 1, 1);
constexpr uint64_t kEndOfYear9999 =
    static_cast<uint64_t>(days_from_civil(10000, 1, 1) - kEpochDays) *
    kTicksPerDay;

void put_digits(char* p, uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "00" to "99", two characters each.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (unsigned i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// `value` must be below 100, the extent of the table; 42 copies the pair at index 84.
void put2(char* p, unsigned value) {
  std::memcpy(p, &kDigitPairs[2 * value], 2);
}

// "YYYY-MM-DD" of day `days` after 1601-01-01.
void put_date(char* p, uint64_t days) {
  // Civil date from a day count (days since 0000-03-01, 400-year eras).
  const int64_t z = static_cast<int64_t>(days) + kEpochDays;
  const int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days, so that dividing by 365 does not reach the next year
  // early: the era's last day, 146096, gives 145999 / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
  put_digits(p, static_cast<uint64_t>(year), 4);
  p[4] = '-';
  put2(p + 5, month);
  p[7] = '-';
  put2(p + 8, day);
}

// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

}  // namespace

bool is_listed_time(uint64_t time) {
  return time != 0 && time < kEndOfYear9999;
}

void append_unix_time(uint64_t time, std::string& out) {
  if (time == 0) {
    out += '0';
    return;
  }
  // Wraps round for a time before 1970; the branch below then replaces it with the distance to the
  // epoch.
  uint64_t ticks = time - kUnixEpoch;
  if (time < kUnixEpoch) {
    out += '-';
    ticks = kUnixEpoch - time;
  }
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* p = end;
  const unsigned fraction = static_cast<unsigned>(ticks % kTicksPerSecond);
  if (fraction) {
    p -= 7;
    // 3989637 splits into 3, 98, 96 and 37.
    p[0] = static_cast<char>('0' + fraction / 1000000);
    put2(p + 1, fraction / 10000 % 100);
    put2(p + 3, fraction / 100 % 100);
    put2(p + 5, fraction % 100);
    *--p = '.';
  }
  uint64_t seconds = ticks / kTicksPerSecond;
  // Digits are laid down from the right: 1595679952 gives 52, 99, 67 and 95 here, then 15 below.
  while (seconds >= 100) {
    p -= 2;
    put2(p, static_cast<unsigned>(seconds % 100));
    seconds /= 100;
  }
  if (seconds >= 10) {
    p -= 2;
    put2(p, static_cast<unsigned>(seconds));
  } else {
    *--p = static_cast<char>('0' + seconds);
  }
  out.append(p, end);
}

void append_file_time(uint64_t time, std::string& out) {
  // Zero has to leave here, since it marks an empty slot and would match one.
  if (time == 0 || time >= kEndOfYear9999) return;
  // A row's $FILE_NAME times are mostly its $STANDARD_INFORMATION times
  // again: keep the text of the last few times.
  struct Recent {
    uint64_t time = 0;  // 0: empty
    char text[kFileTimeSize];
  };
  thread_local Recent recent[4];
  // The top two bits of the product choose the slot. Times that share one overwrite each other,
  // and comparing the full time keeps a wrong text from being used.
  Recent& slot = recent[(time * 0x9E3779B97F4A7C15ull) >> 62];
  if (slot.time == time) {
    out.append(slot.text, kFileTimeSize);
    return;
  }
  // Times of one listing fall on few days: keep the last date's text.
  thread_local uint64_t cached_day = ~uint64_t{0};
  thread_local char date[10];
  const uint64_t day = time / kTicksPerDay;
  // No day that gets here equals the starting value ~0, so a thread's first call fills the date.
  if (day != cached_day) {
    put_date(date, day);
    cached_day = day;
  }
  const uint64_t in_day = time % kTicksPerDay;
  const unsigned seconds = static_cast<unsigned>(in_day / kTicksPerSecond);
  const unsigned fraction = static_cast<unsigned>(in_day % kTicksPerSecond);
  char* text = slot.text;
  std::memcpy(text, date, 10);
  text[10] = ' ';
  // 12:34:56 is 45296 seconds: 45296 / 3600 is 12, 754 % 60 is 34 and 45296 % 60 is 56.
  put2(text + 11, seconds / 3600);
  text[13] = ':';
  put2(text + 14, seconds / 60 % 60);
  text[16] = ':';
  put2(text + 17, seconds % 60);
  text[19] = '.';
  text[20] = static_cast<char>('0' + fraction / 1000000);
  put2(text + 21, fraction / 10000 % 100);
  put2(text + 23, fraction / 100 % 100);
  put2(text + 25, fraction % 100);
  slot.time = time;
  out.append(text, kFileTimeSize);
}

}  // namespace trewint
