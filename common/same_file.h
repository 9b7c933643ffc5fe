// Whether two paths lead to one file, however they are spelled.
#pragma once

#include <string>

namespace common {

// True when `a` and `b` both exist and name the same file (the same file
// system object, through different spellings, links or folders included).
// False when either does not exist or cannot be looked at.
bool same_file(const std::string& a, const std::string& b);

}  // namespace common
