// The parts of the launcher that are the same on every system.
#include "tarrabel/process.h"

namespace tarrabel {

std::string program_not_found(const std::string& program) {
  return "program '" + program + "' cannot be found";
}

std::string program_access_denied(const std::string& program) {
  return program_not_started(program, "access is denied");
}

std::string program_not_runnable(const std::string& program) {
  return program_not_started(program,
                             "it is not a program this system can run");
}

std::string program_not_started(const std::string& program,
                                const std::string& reason) {
  return "program '" + program + "' cannot be started: " + reason;
}

}  // namespace tarrabel
