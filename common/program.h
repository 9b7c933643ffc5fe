// The outermost frame of both programs.
#pragma once

namespace common {

// Runs `run` and returns its exit status.  A Failure, or running out of
// memory, ends it instead with "{name}: {what went wrong}" on standard
// error and status 1.
int run_program(const char* name, int (*run)());

}  // namespace common
