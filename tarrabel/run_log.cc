#include "tarrabel/run_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "common/codepage.h"
#include "common/platform.h"
#include "common/text.h"

namespace tarrabel {

LocalTime local_time_now() {
  using std::chrono::system_clock;
  const system_clock::time_point now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto since_second =
      now - std::chrono::time_point_cast<std::chrono::seconds>(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_second);
  LocalTime time;
  // The program has one thread of its own; localtime's shared result is
  // copied before anything else could call it.
  if (const std::tm* local = std::localtime(&seconds)) {
    time.year = local->tm_year + 1900;
    time.month = local->tm_mon + 1;
    time.day = local->tm_mday;
    time.hour = local->tm_hour;
    time.minute = local->tm_min;
    time.second = local->tm_sec;
  }
  time.millisecond = static_cast<int>(millis.count());
  return time;
}

std::string format_time_stamp(const LocalTime& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d,%03d",
                t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
  return buffer;
}

std::string_view level_name(LogLevel level) {
  return level == LogLevel::kError ? "ERROR" : "INFO";
}

std::string format_record(const LocalTime& time, LogLevel level,
                          std::string_view message, std::string_view line_end) {
  std::string record = format_time_stamp(time);
  record += " [";
  record += level_name(level);
  record += "] ";
  // Every line of the message ends with line_end, the last included, and
  // a message that ends in a line break keeps its empty last line.
  record += common::with_line_ends(message, line_end);
  record += line_end;
  return record;
}

RunLog::RunLog(const std::string& path, Clock clock)
    : file_(path), clock_(std::move(clock)) {}

void RunLog::write(LogLevel level, std::string_view message) {
  file_.write(common::encode_system_text_escaped(
      format_record(clock_(), level, message, common::line_end())));
}

}  // namespace tarrabel
