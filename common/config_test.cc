#include "common/config.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace common {
namespace {

struct ValueCase {
  const char* text;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: absent
};

TEST(ConfigTest, ReadsValues) {
  const ValueCase cases[] = {
      {"[Paths]\nmft_file = a.csv\n", "Paths", "mft_file", "a.csv"},
      {"[Paths]\nmft_file: a.csv\n", "Paths", "mft_file", "a.csv"},
      {"[Paths]\nk = a=b:c\n", "Paths", "k", "a=b:c"},
      {"[Paths]\nk : a=b\n", "Paths", "k", "a=b"},
      {"[Paths]\nk=\n", "Paths", "k", ""},
      {"[Paths]\n  k  =  spaced value  \n", "Paths", "k", "spaced value"},
      {"[Paths]\nMFT_File = x\n", "Paths", "mft_file", "x"},
      {"[Paths]\nmft_file = x\n", "Paths", "MFT_FILE", "x"},
      {"[paths]\nk = x\n", "Paths", "k", nullptr},
      {"[Paths]\nk = x\n", "paths", "k", nullptr},
      {"[Paths]\nk = x\n", "Paths", "other", nullptr},
      {"[Paths]\n# k = x\n; j = y\n", "Paths", "k", nullptr},
      {"[Paths]\nk = x # not a comment\n", "Paths", "k", "x # not a comment"},
      {"[Paths]\r\nk = x\r\n", "Paths", "k", "x"},
      {"[Paths]\rk = x\r", "Paths", "k", "x"},
      // Continuation lines, blank lines inside, trailing blank lines.
      {"[Paths]\nk = a\n  b\n\tc\n", "Paths", "k", "a\nb\nc"},
      {"[Paths]\nk = a\n\n  b\n\n\nj = 1\n", "Paths", "k", "a\n\nb"},
      {"[Paths]\nk =\n  b\n", "Paths", "k", "\nb"},
      {"[Paths]\nk = a\n  # comment\n  b\n", "Paths", "k", "a\nb"},
      {"[Paths]\n  k = a\n  j = b\n", "Paths", "j", "b"},
      {"[Paths]\nk = a\n  [Other]\n", "Paths", "k", "a\n[Other]"},
      // Section headers.
      {"[Paths] trailing\nk = x\n", "Paths", "k", "x"},
      {"[a]b]\nk = x\n", "a]b", "k", "x"},
      {"[ Paths ]\nk = x\n", " Paths ", "k", "x"},
      // DEFAULT is seen in every section; the section's own key wins.
      {"[DEFAULT]\nk = d\n[Paths]\n", "Paths", "k", "d"},
      {"[DEFAULT]\nk = d\n[Paths]\nk = p\n", "Paths", "k", "p"},
      // References.
      {"[Paths]\ndir = C:\\x\nk = %(dir)s\\y\n", "Paths", "k", "C:\\x\\y"},
      {"[Paths]\nk = 100%%\n", "Paths", "k", "100%"},
      {"[Paths]\nDir = d\nk = %(DIR)s\n", "Paths", "k", "d"},
      {"[DEFAULT]\nk = %(j)s\n[Paths]\nj = own\n", "Paths", "k", "own"},
      {"[DEFAULT]\nroot = r\n[Paths]\na = %(root)s/a\nk = %(a)s/b\n", "Paths",
       "k", "r/a/b"},
      {"[Paths]\np = %%(x)s\nk = %(p)s\n", "Paths", "k", "%(x)s"},
      // Unicode white space and keys.
      {"[Paths]\n\xC2\xA0k = v\xE3\x80\x80\n", "Paths", "k", "v"},
      {"[Paths]\n\xC3\x84rger = v\n", "Paths", "\xC3\xA4rger", "v"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini = parse_ini(c.text, "t.ini");
    std::optional<std::string> value = find_value(ini, c.section, c.key);
    if (c.expected) {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.expected);
    } else {
      EXPECT_FALSE(value.has_value());
    }
  }
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST(ConfigTest, RejectsBrokenFiles) {
  const ErrorCase cases[] = {
      {"k = v\n[Paths]\n",
       "pennowick.ini:1: entry before the first section header: 'k = v'"},
      {"\n# note\n  k = v\n",
       "pennowick.ini:3: entry before the first section header: 'k = v'"},
      {"\xEF\xBB\xBF[Paths]\n",
       "pennowick.ini:1: entry before the first section header: "
       "'\xEF\xBB\xBF[Paths]' (the file starts with a byte-order mark; save "
       "it without one)"},
      {"[Paths]\n[Settings]\n[Paths]\n",
       "pennowick.ini:3: section 'Paths' given twice"},
      {"[DEFAULT]\n[DEFAULT]\n",
       "pennowick.ini:2: section 'DEFAULT' given twice"},
      {"[Paths]\nmft_file = a\n\nmft_file = b\n",
       "pennowick.ini:4: key 'mft_file' given twice in section 'Paths'"},
      {"[Paths]\nmft_file = a\nMFT_FILE = b\n",
       "pennowick.ini:3: key 'MFT_FILE' given twice in section 'Paths'"},
      {"[Paths]\njust words\n",
       "pennowick.ini:2: not a section header, entry or comment: 'just words'"},
      {"[Paths]\n[]\n",
       "pennowick.ini:2: not a section header, entry or comment: '[]'"},
      {"[Paths]\n= v\n", "pennowick.ini:2: entry without a key: '= v'"},
      {"[Paths]\n  k = \xE2\x82\n",
       "pennowick.ini: not valid UTF-8 at byte offset 14"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_ini(c.text, "pennowick.ini");
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ConfigTest, KeyGivenAgainInAnotherSectionIsFine) {
  IniFile ini = parse_ini("[A]\nk = 1\n[B]\nk = 2\n", "t.ini");
  EXPECT_EQ(find_value(ini, "A", "k"), "1");
  EXPECT_EQ(find_value(ini, "B", "k"), "2");
}

TEST(ConfigTest, RejectsBadReferencesWhenRead) {
  const ErrorCase cases[] = {
      {"[Paths]\nk = 50%\n",
       "t.ini:2: key 'k' in section 'Paths': '%' must be followed by '%' or "
       "'(key)s', found '%'"},
      {"[Paths]\nk = %d\n",
       "t.ini:2: key 'k' in section 'Paths': '%' must be followed by '%' or "
       "'(key)s', found '%d'"},
      {"[Paths]\nk = %(x)d\nx = 1\n",
       "t.ini:2: key 'k' in section 'Paths': '%' must be followed by '%' or "
       "'(key)s', found '%(x)d'"},
      {"[Paths]\nk = %()s\n",
       "t.ini:2: key 'k' in section 'Paths': '%' must be followed by '%' or "
       "'(key)s', found '%()s'"},
      {"[Paths]\nk = %(nope)s\n",
       "t.ini:2: key 'k' in section 'Paths': refers to key 'nope', which does "
       "not exist"},
      {"[Paths]\nk = %(k)s\n",
       "t.ini:2: key 'k' in section 'Paths': refers to itself through its "
       "references"},
      {"[Paths]\nk = %(a)s\na = %(b)s\nb = x%(k)s\n",
       "t.ini:2: key 'k' in section 'Paths': refers to itself through its "
       "references"},
      // A reference is resolved in the section being read, not in DEFAULT.
      {"[DEFAULT]\nk = %(only_in_other)s\n[Paths]\n[Other]\nonly_in_other = "
       "1\n",
       "t.ini:2: key 'k' in section 'Paths': refers to key 'only_in_other', "
       "which does not exist"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini = parse_ini(c.text, "t.ini");
    try {
      find_value(ini, "Paths", "k");
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ConfigTest, BadValuesOfKeysNotReadDoNotMatter) {
  IniFile ini = parse_ini("[Paths]\nbad = 5%\nk = fine\n", "t.ini");
  EXPECT_EQ(find_value(ini, "Paths", "k"), "fine");
}

TEST(ConfigTest, DeepAndWideReferencesStayBounded) {
  // A chain as deep as allowed works; one level more is refused.
  auto chain = [](int depth) {
    std::string text = "[Paths]\n";
    for (int i = 0; i < depth; ++i) {
      text +=
          "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
    }
    text += "k" + std::to_string(depth) + " = end\n";
    return text;
  };
  IniFile ok = parse_ini(chain(kMaxReferenceDepth - 1), "t.ini");
  EXPECT_EQ(find_value(ok, "Paths", "k0"), "end");
  IniFile deep = parse_ini(chain(kMaxReferenceDepth), "t.ini");
  EXPECT_THROW(find_value(deep, "Paths", "k0"), ConfigError);

  // Each level doubles the value: refused once it passes the size limit,
  // without expanding the same key twice.
  std::string text = "[Paths]\nk0 = xxxxxxxxxxxxxxxx\n";
  for (int i = 1; i <= 40; ++i) {
    text += "k" + std::to_string(i) + " = %(k" + std::to_string(i - 1) +
            ")s%(k" + std::to_string(i - 1) + ")s\n";
  }
  IniFile wide = parse_ini(text, "t.ini");
  EXPECT_EQ(find_value(wide, "Paths", "k4")->size(), 16u * 16u);
  EXPECT_THROW(find_value(wide, "Paths", "k40"), ConfigError);
  // k20 is exactly at the limit; text after the reference takes it over.
  IniFile edge = parse_ini(text + "over = %(k20)s tail\n", "t.ini");
  EXPECT_EQ(find_value(edge, "Paths", "k20")->size(), kMaxValueSize);
  EXPECT_THROW(find_value(edge, "Paths", "over"), ConfigError);
}

TEST(ConfigTest, MissingSectionOrKeyIsNamed) {
  IniFile ini = parse_ini("[Paths]\nmft_file = a\n", "pennowick.ini");
  try {
    get_value(ini, "Settings", "context");
    ADD_FAILURE();
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(), "pennowick.ini: section 'Settings' is missing");
  }
  try {
    get_value(ini, "Paths", "keywords_file");
    ADD_FAILURE();
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(),
                 "pennowick.ini: key 'keywords_file' is missing in section "
                 "'Paths'");
  }
}

TEST(ConfigTest, MissingFileReadsAsEmpty) {
  IniFile ini = read_ini_file("no-such-folder/no-such.ini");
  EXPECT_TRUE(ini.sections.empty());
  try {
    get_value(ini, "Paths", "mft_file");
    ADD_FAILURE();
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(),
                 "no-such-folder/no-such.ini: section 'Paths' is missing (the "
                 "file is missing or unreadable)");
  }
}

}  // namespace
}  // namespace common
