// Turning an argument list into one Windows command line.  Pure text work,
// compiled everywhere so that it is tested everywhere; only the Windows
// launcher uses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarrabel {

// Quotes one argument so that the Microsoft C runtime's argument parser
// reads it back unchanged: an argument that is empty or holds a space or a
// tab is enclosed in double quotes; a double quote gets a backslash before
// it; backslashes directly before a double quote, or before the closing
// quote, are doubled; everything else passes as it is.
std::string quote_argument(std::string_view argument);

// The quoted arguments joined by single spaces.
std::string build_command_line(const std::vector<std::string>& arguments);

}  // namespace tarrabel
