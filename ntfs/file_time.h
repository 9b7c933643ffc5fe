// The listing's time stamps.
#pragma once

#include <cstdint>
#include <string>

namespace trewint {

// Appends a FILETIME (100-ns intervals since 1601-01-01 UTC) as
// "YYYY-MM-DD HH:MM:SS.fffffff".  Appends nothing for zero or for a time
// after the year 9999, which only damage makes.
void append_file_time(uint64_t time, std::string& out);

}  // namespace trewint
