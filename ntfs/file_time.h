// The listing's time stamps.
#pragma once

#include <cstdint>
#include <string>

namespace trewint {

// Appends a FILETIME (100-ns intervals since 1601-01-01 UTC) as
// "YYYY-MM-DD HH:MM:SS.fffffff".  Appends nothing for zero or for a time
// after the year 9999, which only damage makes.
void append_file_time(uint64_t time, std::string& out);

// Whether append_file_time writes `time`: it is neither zero nor after the
// year 9999.
bool is_listed_time(uint64_t time);

// Appends a FILETIME as Unix seconds, with the 100-ns fraction as seven
// digits after a dot when it is not zero ("1595679952.3989637"), as
// timeline body files hold them; "0" for zero (no time); a time before
// 1970 is negative ("-1.5000000" is half a second before
// 1969-12-31 23:59:59).
void append_unix_time(uint64_t time, std::string& out);

}  // namespace trewint
