#include "common/program.h"

#include <new>
#include <string>

#include "common/errors.h"
#include "common/platform.h"
#include "common/version.h"

namespace common {
namespace {

// The version where a program that reads no arguments can still show it:
// in the executable, for `strings` (or what(1)) to find by its "@(#)".
[[gnu::used]] const char kIdentification[] =
    "@(#)" MFT_PRODUCT_NAME " " MFT_VERSION;

}  // namespace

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
