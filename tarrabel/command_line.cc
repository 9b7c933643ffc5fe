#include "tarrabel/command_line.h"

namespace tarrabel {

std::string quote_argument(std::string_view argument) {
  const bool quoted = argument.empty() ||
                      argument.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(argument.size() + 2);
  if (quoted) out += '"';
  size_t backslashes = 0;  // the run of backslashes not yet written
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(quoted ? 2 * backslashes : backslashes, '\\');
  if (quoted) out += '"';
  return out;
}

std::string build_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += quote_argument(arguments[i]);
  }
  return line;
}

}  // namespace tarrabel
