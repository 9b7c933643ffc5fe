#include "pennowick/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "common/errors.h"

namespace pennowick {
namespace {

TEST(SettingsTest, ParseContext) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case good[] = {
      {"0", 0},
      {"100", 100},
      {"+7", 7},
      {"-5", -5},
      {"007", 7},
      {"\n5 ", 5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_context(c.text, "p.ini"), c.value);
  }
  const char* bad[] = {"",
                       "+",
                       "-",
                       "1.5",
                       "1e3",
                       "+ 5",
                       "5\n6",
                       "0x10",
                       "ten",
                       "1_000",
                       "--1",
                       "9223372036854775808",
                       "-9223372036854775809",
                       "99999999999999999999999"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_context(text, "p.ini"), common::ConfigError);
  }
  try {
    parse_context("abc", "pennowick.ini");
  } catch (const common::ConfigError& e) {
    EXPECT_STREQ(e.what(),
                 "pennowick.ini: context 'abc' is not a whole number");
  }
}

class LoadConfigTest : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_ = "settings_test_pennowick.ini";
};

const char kPaths[] =
    "[Paths]\nmft_file = m.csv\nkeywords_file = k.txt\nhits_file = h.txt\n"
    "html_file = r.html\n";

TEST_F(LoadConfigTest, ContextDefaultsTo100) {
  const char* tails[] = {"", "[Settings]\n", "[Settings]\nother = 1\n",
                         // DEFAULT is not consulted when Settings is absent.
                         "[DEFAULT]\ncontext = 5\n"};
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    write(std::string(kPaths) + tail);
    ScanSettings s = load_config(path_);
    EXPECT_EQ(s.mft_file, "m.csv");
    EXPECT_EQ(s.keywords_file, "k.txt");
    EXPECT_EQ(s.hits_file, "h.txt");
    EXPECT_EQ(s.html_file, "r.html");
    EXPECT_EQ(s.context, 100);
  }
}

TEST_F(LoadConfigTest, ContextFromSettingsOrDefault) {
  write(std::string(kPaths) + "[Settings]\ncontext = 0\n");
  EXPECT_EQ(load_config(path_).context, 0);
  write(std::string(kPaths) + "[DEFAULT]\ncontext = 12\n[Settings]\n");
  EXPECT_EQ(load_config(path_).context, 12);
}

TEST_F(LoadConfigTest, ErrorsNameWhatIsWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "section 'Paths' is missing"},
      {"[Settings]\ncontext = 1\n", "section 'Paths' is missing"},
      {"[Paths]\nmft_file = a\n", "key 'keywords_file' is missing"},
      {"[Paths]\nkeywords_file = a\n", "key 'mft_file' is missing"},
      {std::string(kPaths) + "[Settings]\ncontext =\n", "context '' is not"},
      {std::string(kPaths) + "[Settings]\ncontext = 1.5\n",
       "context '1.5' is not"},
      {std::string(kPaths) + "[Settings]\ncontext = 99999999999999999999\n",
       "context '99999999999999999999' is outside"},
      {"[Paths]\nmft_file = %(nope)s\n", "refers to key 'nope'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    try {
      load_config(path_);
      ADD_FAILURE() << "no error";
    } catch (const common::ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace pennowick
