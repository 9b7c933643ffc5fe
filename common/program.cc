#include "common/program.h"

#include <new>
#include <string>

#include "common/errors.h"
#include "common/platform.h"

namespace common {

int run_program(const char* name, int (*run)()) {
  try {
    return run();
  } catch (const Failure& e) {
    print_error_line(std::string(name) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    print_error_line(std::string(name) + ": out of memory");
  }
  return 1;
}

}  // namespace common
