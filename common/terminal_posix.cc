#include <unistd.h>

#include <cstdio>

#include "common/terminal.h"

namespace common {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace common
