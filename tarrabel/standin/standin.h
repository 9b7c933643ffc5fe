// rawcopy_standin: a copying tool of our own that takes RawCopy's place in
// tests and demonstrations.  It accepts "/FileNamePath:", "/OutputPath:"
// and "/OutputName:", copies the file and reports success by exit status 0.
//
// Environment variables make it misbehave on request, in this order:
//   STANDIN_RECORD=file     writes the arguments it received (not its own
//                           name) to `file`, UTF-8, each ended by a NUL byte
//   STANDIN_ECHO_STDIN=1    copies its standard input to standard output
//   STANDIN_STDOUT=text     writes `text` to standard output; "\n", "\r",
//   STANDIN_STDERR=text     "\t", "\\" and "\xNN" (any byte) are unescaped
//   STANDIN_STDOUT_LINES=n  writes n numbered lines (see volume_line) to
//   STANDIN_STDERR_LINES=n  each stream, the two interleaved in blocks
//   STANDIN_KILL=1          ends abruptly after writing, without copying
//   STANDIN_SKIP_COPY=1     neither looks at the switches nor copies
//   STANDIN_EXIT=n          exit status to end with after copying
// An empty value is the same as none.  Without STANDIN_EXIT the status is
// 0 when the copy succeeded, 1 when the file could not be copied, 2 for a
// missing switch and 4 when the STANDIN_RECORD file cannot be written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The system-dependent parts, in main_posix.cc and main_win.cc.
std::optional<std::string> environment_variable(const char* name);  // UTF-8
void write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);
std::string read_standard_input();
[[noreturn]] void end_abruptly();

// Line `number` (from 1) of the volume written to `stream` ("stdout" or
// "stderr"), line end included: "stdout 0000001 " and filler to 64 bytes.
std::string volume_line(std::string_view stream, long number);

// Replaces the escapes listed above; an unknown escape stays as it is.
std::string unescape(std::string_view text);

// Everything but the process boundary: `arguments` excludes the program's
// own name.  Returns the exit status.
int run(const std::vector<std::string>& arguments);

// Copies the file of "/FileNamePath:" to "/OutputPath:" joined with
// "/OutputName:".  Returns 0, or 1 (copy failed) or 2 (a switch missing)
// after a message on standard error.
int copy(const std::vector<std::string>& arguments);

}  // namespace standin
