// tarrabel's run log: time-stamped records appended to a text file that
// stays open for the whole run.
//
// A record is "2024-05-01 13:45:07,123 [INFO] message" and the platform's
// line end.  A message with line breaks spans several lines of the file;
// the lines after its first carry no time or level.  The file is in the
// system code page, characters it cannot hold written as backslash escapes
// (common/codepage.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/append_file.h"

namespace tarrabel {

enum class LogLevel { kInfo, kError };

// A moment of local time, to the millisecond.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The clock that stamps records; tests give one of their own.
using Clock = std::function<LocalTime()>;

// The current local time from the system clock.
LocalTime local_time_now();

// "YYYY-MM-DD hh:mm:ss,mmm".
std::string format_time_stamp(const LocalTime& time);

// "INFO" or "ERROR".
std::string_view level_name(LogLevel level);

// One whole record as UTF-8 text: LF, CR LF and a lone CR in `message` each
// end a line, and every line, the last included, ends with `line_end`.
std::string format_record(const LocalTime& time, LogLevel level,
                          std::string_view message, std::string_view line_end);

class RunLog {
 public:
  // Opens `path` for appending, creating the file but not its folder.
  // Throws common::OutputError naming the path when it cannot be opened.
  explicit RunLog(const std::string& path, Clock clock = local_time_now);

  // Appends one record at once.  Throws common::OutputError when it cannot
  // be written.
  void write(LogLevel level, std::string_view message);
  void info(std::string_view message) { write(LogLevel::kInfo, message); }
  void error(std::string_view message) { write(LogLevel::kError, message); }

 private:
  common::AppendFile file_;
  Clock clock_;
};

}  // namespace tarrabel
