// How the Microsoft C runtime splits a command line into argv, written out
// from its documented rules, to check tarrabel's quoting against.
//
// The program name (argv[0]) is read first: if it starts with a double
// quote it runs to the next double quote, with no escapes; otherwise it
// runs to the first space or tab.  Each later argument:
//  - space and tab outside double quotes separate arguments;
//  - 2n backslashes before a double quote give n backslashes, and the quote
//    opens or closes a quoted part; 2n+1 backslashes before a double quote
//    give n backslashes and a literal double quote;
//  - inside a quoted part, two double quotes in a row give one literal
//    double quote and the part stays open;
//  - backslashes not followed by a double quote are literal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> crt_parse_command_line(std::string_view line) {
  std::vector<std::string> argv;
  size_t i = 0;
  const size_t n = line.size();
  std::string program;
  if (i < n && line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  argv.push_back(program);
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t backslashes = 0;
        while (i < n && line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even run leaves the quote to the code below.
        } else {
          arg.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg += c;
      ++i;
    }
    argv.push_back(arg);
  }
  return argv;
}
