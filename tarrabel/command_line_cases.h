// Arguments and their quoted forms, shared by the quoting test and the
// launcher's round trip through a real child program.
#pragma once

#include <string>
#include <vector>

namespace tarrabel {

struct QuotingCase {
  std::string argument;
  std::string quoted;
};

inline const std::vector<QuotingCase>& quoting_cases() {
  static const std::vector<QuotingCase> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {" ", "\" \""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"  lead and trail  ", "\"  lead and trail  \""},
      // Quotes get a backslash; the backslashes before one are doubled.
      {"a\"b", "a\\\"b"},
      {"\"", "\\\""},
      {"\"\"", "\\\"\\\""},
      {"a\\\"b", "a\\\\\\\"b"},
      {"a\\\\\"b", "a\\\\\\\\\\\"b"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      // Backslashes elsewhere pass unchanged...
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\", "\\"},
      {"C:\\dir\\", "C:\\dir\\"},
      // ...except before the closing quote of a quoted argument.
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"C:\\my dir\\\\", "\"C:\\my dir\\\\\\\\\""},
      {"a b\\\"", "\"a b\\\\\\\"\""},
      {"/OutputPath:D:\\Case 12\\out\\",
       "\"/OutputPath:D:\\Case 12\\out\\\\\""},
      // Other characters are nobody's business here.
      {"caf\xc3\xa9 \xce\xa9", "\"caf\xc3\xa9 \xce\xa9\""},
      {"semi;colon&amp|pipe<>^%PATH%", "semi;colon&amp|pipe<>^%PATH%"},
      {"line\nbreak", "line\nbreak"},
  };
  return cases;
}

}  // namespace tarrabel
