// The failures that end a run.  Each is caught once, in main, which prints
// its message on standard error and exits with a failure status.
#pragma once

#include <stdexcept>
#include <string>

namespace common {

// Base of every failure that stops a program.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A configuration file that breaks the dialect, or a setting that is missing
// or has a bad value.
struct ConfigError : Failure {
  using Failure::Failure;
};

// An input that exists but cannot be opened, read or decoded.
struct InputError : Failure {
  using Failure::Failure;
};

// An output that cannot be created or written.
struct OutputError : Failure {
  using Failure::Failure;
};

}  // namespace common
