#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "common/win_text.h"
#include "tarrabel/standin/standin.h"

namespace standin {
namespace {

// The status a console program gets when it is ended by Ctrl+C.
constexpr UINT kKilledStatus = 0xC000013A;

void write_all(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) ExitProcess(3);
    bytes.remove_prefix(written);
  }
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const wchar_t* value = _wgetenv(common::utf8_to_wide(name).c_str());
  if (!value) return std::nullopt;
  return common::wide_to_utf8(value);
}

void write_standard_output(std::string_view bytes) {
  write_all(STD_OUTPUT_HANDLE, bytes);
}
void write_standard_error(std::string_view bytes) {
  write_all(STD_ERROR_HANDLE, bytes);
}

std::string read_standard_input() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    data.append(buffer, got);
  }
  return data;
}

void end_abruptly() {
  TerminateProcess(GetCurrentProcess(), kKilledStatus);
  ExitProcess(kKilledStatus);
}

}  // namespace standin

// The C runtime splits the command line into wide arguments.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(common::wide_to_utf8(argv[i]));
  }
  return standin::run(arguments);
}
