// Whether standard error is an interactive terminal (a console window on
// Windows), for output that only makes sense to a person watching.
#pragma once

#include <string_view>

namespace common {

bool stderr_is_terminal();

// Writes `text` to standard error as it is (no line end added) and flushes.
void write_stderr(std::string_view text);

}  // namespace common
