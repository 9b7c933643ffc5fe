#include <windows.h>

#include <string>
#include <system_error>
#include <thread>

#include "common/platform.h"
#include "common/win_path.h"
#include "common/win_text.h"
#include "tarrabel/command_line.h"
#include "tarrabel/process.h"

namespace tarrabel {
namespace {

// A handle closed when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() {
    reset();
    return &h_;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose write end the child inherits and whose read end it does
// not.
void make_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0) ||
      !SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    throw ProcessError("cannot make a pipe: " + common::last_error_text());
  }
}

// An inheritable copy of this program's standard input, or null when it
// has none.
HANDLE inheritable_standard_input() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, input, self, &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

std::string describe_start_error(DWORD error, const std::string& program) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return program_not_found(program);
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
      return program_access_denied(program);
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return program_not_runnable(program);
    default:
      SetLastError(error);
      return program_not_started(program, common::last_error_text());
  }
}

// Reads `pipe` until the writer closes it.  Returns an error description,
// empty when the pipe simply ended.
std::string read_all(HANDLE pipe, std::string& sink) {
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return {};
      return "cannot read the program's output: " + common::last_error_text();
    }
    if (got == 0) return {};
    sink.append(buffer, got);
  }
}

// The program for CreateProcessW to start when its path is too long to be
// found from the command line's first word: the long-path form, with
// ".exe" added to a name without an extension as the system adds it.
// Empty for a short path, or a bare name that the system searches for.
std::wstring long_program_path(const std::string& program) {
  if (program.find_first_of("\\/:") == std::string::npos) return {};
  std::wstring path = common::system_path(program);
  if (path == common::utf8_to_wide(program)) return {};
  const size_t name = path.find_last_of(L'\\') + 1;
  if (path.find(L'.', name) == std::wstring::npos) path += L".exe";
  return path;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) {
    throw ProcessError(kNoProgramNamed);
  }
  const std::string& program = arguments[0];

  Handle out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);
  Handle input(inheritable_standard_input());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();

  // CreateProcessW may write into the command line, so it gets a copy.
  std::wstring command_line =
      common::utf8_to_wide(build_command_line(arguments));
  const std::wstring long_path = long_program_path(program);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(long_path.empty() ? nullptr : long_path.c_str(),
                      command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    throw ProcessError(describe_start_error(GetLastError(), program));
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);

  // Only the child may hold the write ends, or the reads never end.
  out_write.reset();
  err_write.reset();
  input.reset();

  ProcessResult result;
  std::string err_failure;
  std::thread err_reader;
  try {
    err_reader = std::thread(
        [&] { err_failure = read_all(err_read.get(), result.standard_error); });
  } catch (const std::system_error& e) {
    // Closing the pipes on the way out lets the child end.
    throw ProcessError(std::string("cannot read the program's output: ") +
                       e.what());
  }
  std::string out_failure = read_all(out_read.get(), result.standard_output);
  if (!out_failure.empty()) {
    // Let the child see a broken pipe rather than block on a full one.
    out_read.reset();
  }
  err_reader.join();

  if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
    throw ProcessError("cannot wait for the program's end: " +
                       common::last_error_text());
  }
  if (!out_failure.empty()) throw ProcessError(out_failure);
  if (!err_failure.empty()) throw ProcessError(err_failure);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) {
    throw ProcessError("cannot read the program's exit status: " +
                       common::last_error_text());
  }
  result.exit_status = static_cast<int64_t>(code);
  return result;
}

}  // namespace tarrabel
