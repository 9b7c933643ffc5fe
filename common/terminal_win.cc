#include <windows.h>

#include <cstdio>

#include "common/terminal.h"

namespace common {

bool stderr_is_terminal() {
  DWORD mode = 0;
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE &&
         GetConsoleMode(h, &mode) != 0;
}

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace common
