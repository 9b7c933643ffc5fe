// tarrabel's Windows command line, read back by the C runtime's rules
// (crt_argv.h): every argument list must come back unchanged.  The input is
// split at NUL bytes into the arguments that follow the program name.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/crt_argv.h"
#include "fuzz/fuzz_check.h"
#include "tarrabel/command_line.h"

namespace {

// The examples of the runtime's documentation, so that the parser that the
// quoting is judged by is itself right.
bool parser_checked() {
  struct Example {
    const char* line;
    std::vector<std::string> argv;
  };
  const Example examples[] = {
      {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
      {R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
      {R"(p a\\\b d"e f"g h)", {"p", "a\\\\\\b", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", "a\\\"b", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", "a\\\\b c", "d", "e"}},
      {R"(p a"b"" c d)", {"p", "ab\" c d"}},
      {R"("C:\Program Files\" x)", {"C:\\Program Files\\", "x"}},
      {"p \t x\t", {"p", "x"}},
      {R"(p "" x)", {"p", "", "x"}},
  };
  for (const Example& e : examples) {
    FUZZ_CHECK(crt_parse_command_line(e.line) == e.argv, e.line);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool checked = parser_checked();
  (void)checked;
  std::string in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments{"C:\\Program Files\\RawCopy\\RawCopy.exe"};
  size_t start = 0;
  for (;;) {
    size_t nul = in.find('\0', start);
    arguments.push_back(in.substr(start, nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  const std::string line = tarrabel::build_command_line(arguments);
  FUZZ_CHECK(line.find('\0') == std::string::npos, "NUL in the line");
  const std::vector<std::string> back = crt_parse_command_line(line);
  std::string description = fuzz_escape(line);
  FUZZ_CHECK(back.size() == arguments.size(),
             std::to_string(back.size()) + " arguments from " + description);
  for (size_t i = 0; i < back.size(); ++i) {
    FUZZ_CHECK(back[i] == arguments[i],
               fuzz_escape(back[i]) + " from " + description);
  }
  // Each argument alone, too: the quoting does not lean on its neighbours.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string one = "x " + tarrabel::quote_argument(arguments[i]);
    const std::vector<std::string> parsed = crt_parse_command_line(one);
    FUZZ_CHECK(parsed.size() == 2 && parsed[1] == arguments[i],
               fuzz_escape(one));
  }
  return 0;
}
