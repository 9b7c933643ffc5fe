#include "tarrabel/command_line.h"

#include <gtest/gtest.h>

#include "tarrabel/command_line_cases.h"

namespace tarrabel {
namespace {

TEST(QuoteArgument, FollowsTheCRuntimeRules) {
  for (const QuotingCase& c : quoting_cases()) {
    EXPECT_EQ(quote_argument(c.argument), c.quoted)
        << "argument: [" << c.argument << "]";
  }
}

TEST(BuildCommandLine, JoinsQuotedArgumentsBySingleSpaces) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"tool.exe"}, "tool.exe"},
      {{"C:\\Program Files\\RawCopy.exe", "/FileNamePath:C:0",
        "/OutputPath:D:\\out dir\\", "/OutputName:$MFT"},
       "\"C:\\Program Files\\RawCopy.exe\" /FileNamePath:C:0 "
       "\"/OutputPath:D:\\out dir\\\\\" /OutputName:$MFT"},
      {{"tool", "", ""}, "tool \"\" \"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_command_line(c.arguments), c.line)
        << "expected: " << c.line;
  }
}

}  // namespace
}  // namespace tarrabel
