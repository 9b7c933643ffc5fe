// Starting a child program and collecting what it writes.  The POSIX
// implementation is in process_posix.cc, the Windows one in process_win.cc.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarrabel {

// A child program could not be started or waited for.  The message reads
// the same on every system for the same cause, e.g. "program 'x' cannot be
// found".
struct ProcessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ProcessResult {
  // The exit status.  On POSIX systems a child ended by a signal gives
  // minus the signal number; on Windows the exit code is taken as unsigned
  // (a crash reads as 3221225477, 0xC0000005).
  int64_t exit_status = 0;
  std::string standard_output;  // the bytes as written
  std::string standard_error;
};

// Starts `arguments[0]` with the rest of `arguments` as its arguments, no
// shell or command interpreter between.  A name without a folder is looked
// up the system's way (PATH on POSIX; as CreateProcess does on Windows,
// which joins the arguments by the C runtime's quoting rules, see
// build_command_line).  The child reads this program's standard input; its
// standard output and standard error are each read through a pipe of its
// own, both at the same time, until both end; then its exit status is
// collected.  No time limit.  Throws ProcessError when `arguments` is empty
// or names no program, when the program cannot be started, or when reading
// or waiting fails.
ProcessResult run_process(const std::vector<std::string>& arguments);

// The descriptions that both implementations give for the usual causes.
std::string program_not_found(const std::string& program);
std::string program_access_denied(const std::string& program);
std::string program_not_runnable(const std::string& program);
std::string program_not_started(const std::string& program,
                                const std::string& reason);
inline constexpr const char* kNoProgramNamed = "no program is named";

}  // namespace tarrabel
