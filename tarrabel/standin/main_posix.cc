#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tarrabel/standin/standin.h"

namespace standin {
namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::_Exit(3);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

void write_standard_output(std::string_view bytes) { write_all(1, bytes); }
void write_standard_error(std::string_view bytes) { write_all(2, bytes); }

std::string read_standard_input() {
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return data;
    }
  }
}

void end_abruptly() {
  ::raise(SIGKILL);
  std::_Exit(137);
}

}  // namespace standin

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return standin::run(arguments);
}
