// The launcher against real child programs: the stand-in copying tool,
// told what to do through its environment variables.
#include "tarrabel/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tarrabel/command_line_cases.h"

namespace tarrabel {
namespace {

std::string standin() {
  const char* path = std::getenv("TARRABEL_STANDIN");
  return path ? path : "";
}

// Sets or clears (with an empty value, which the stand-in takes as unset)
// one of the stand-in's variables for the children started after it.
void set_variable(const std::string& name, const std::string& value) {
  // putenv keeps the string itself, so it must live on.
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(name + "=" + value));
  ASSERT_EQ(putenv(kept.back()->data()), 0);
}

class ProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(standin().empty()) << "TARRABEL_STANDIN is not set";
    set_variable("STANDIN_SKIP_COPY", "1");
  }
  void TearDown() override {
    for (const char* name :
         {"STANDIN_RECORD", "STANDIN_STDOUT", "STANDIN_STDERR",
          "STANDIN_STDOUT_LINES", "STANDIN_STDERR_LINES", "STANDIN_KILL",
          "STANDIN_EXIT"}) {
      set_variable(name, "");
    }
    std::remove(kRecord);
  }

  // Runs the stand-in with `arguments` and returns what it recorded.
  std::vector<std::string> arguments_received(
      const std::vector<std::string>& arguments) {
    set_variable("STANDIN_RECORD", kRecord);
    std::vector<std::string> command = {standin()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    run_process(command);
    std::vector<std::string> received;
    std::string data = common::read_file(kRecord);
    for (size_t start = 0; start < data.size();) {
      size_t end = data.find('\0', start);
      received.push_back(data.substr(start, end - start));
      start = end + 1;
    }
    return received;
  }

  static constexpr const char* kRecord = "process_test_received.bin";
};

// On Windows the arguments travel as one command line that the child's C
// runtime splits again; every quoting case must come back as it was.
TEST_F(ProcessTest, ArgumentsArriveUnchanged) {
  std::vector<std::string> all;
  for (const QuotingCase& c : quoting_cases()) {
    all.push_back(c.argument);
    EXPECT_EQ(arguments_received({c.argument}),
              std::vector<std::string>{c.argument})
        << "argument: [" << c.argument << "]";
  }
  EXPECT_EQ(arguments_received(all), all);
}

TEST_F(ProcessTest, KeepsTheTwoStreamsApartByteForByte) {
  set_variable("STANDIN_STDOUT", "out\\r\\n\\x00\\xff\\x81 text");
  set_variable("STANDIN_STDERR", "err\\n");
  set_variable("STANDIN_EXIT", "0");
  ProcessResult result = run_process({standin()});
  EXPECT_EQ(result.standard_output, std::string("out\r\n\0\xff\x81 text", 13));
  EXPECT_EQ(result.standard_error, "err\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(ProcessTest, ReportsTheExitStatus) {
  for (int status : {0, 1, 2, 7, 255}) {
    set_variable("STANDIN_EXIT", std::to_string(status));
    ProcessResult result = run_process({standin()});
    EXPECT_EQ(result.exit_status, status);
  }
}

TEST_F(ProcessTest, AChildThatWritesNothingGivesEmptyOutput) {
  set_variable("STANDIN_EXIT", "0");
  ProcessResult result = run_process({standin()});
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
}

// Several MiB on each stream, written in turns: reading one pipe to its end
// before the other would leave both programs waiting for ever.
TEST_F(ProcessTest, DrainsLargeInterleavedOutputOfBothStreams) {
  const long kLines = 100000;  // 6.4 MB a stream
  set_variable("STANDIN_STDOUT_LINES", std::to_string(kLines));
  set_variable("STANDIN_STDERR_LINES", std::to_string(kLines));
  set_variable("STANDIN_EXIT", "3");
  ProcessResult result = run_process({standin()});
  EXPECT_EQ(result.exit_status, 3);
  for (const auto& [name, text] :
       {std::pair{"stdout", &result.standard_output},
        std::pair{"stderr", &result.standard_error}}) {
    ASSERT_EQ(text->size(), static_cast<size_t>(kLines) * 64) << name;
    for (long i = 0; i < kLines; ++i) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%s %07ld ", name, i + 1);
      std::string_view line(text->data() + i * 64, 64);
      ASSERT_EQ(line.substr(0, 15), expected) << "line " << i + 1;
      ASSERT_EQ(line.back(), '\n') << "line " << i + 1;
    }
  }
}

TEST_F(ProcessTest, AKilledChildHasANonZeroStatusAndKeepsItsOutput) {
  set_variable("STANDIN_STDOUT", "before the end\\n");
  set_variable("STANDIN_KILL", "1");
  ProcessResult result = run_process({standin()});
  EXPECT_NE(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "before the end\n");
}

TEST_F(ProcessTest, AProgramThatCannotBeStartedIsAnError) {
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {"", "no program is named"},
      {"tarrabel_no_such_program",
       "program 'tarrabel_no_such_program' cannot be found"},
      {"no_such_folder/tool", "program 'no_such_folder/tool' cannot be found"},
  };
  for (const Case& c : cases) {
    try {
      run_process({c.program, "/FileNamePath:x"});
      ADD_FAILURE() << "started: " << c.program;
    } catch (const ProcessError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_THROW(run_process({}), ProcessError);
}

}  // namespace
}  // namespace tarrabel
