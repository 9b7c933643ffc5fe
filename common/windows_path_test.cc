#include "common/windows_path.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

struct Case {
  std::string path;
  std::string current_folder;
  std::string expected;
};

TEST(WindowsFullPath, MakesThePathTheSystemWould) {
  const std::string cur = "C:\\work\\case";
  const Case cases[] = {
      // Relative, against the current folder.
      {"a.txt", cur, "C:\\work\\case\\a.txt"},
      {"sub/dir\\a.txt", cur, "C:\\work\\case\\sub\\dir\\a.txt"},
      {".\\a\\.\\b\\..\\c", cur, "C:\\work\\case\\a\\c"},
      {"..\\other\\a.txt", cur, "C:\\work\\other\\a.txt"},
      {"..\\..\\..\\..\\a", cur, "C:\\a"},
      {".", cur, "C:\\work\\case"},
      {"a", "C:\\work\\case\\", "C:\\work\\case\\a"},
      {"a", "C:\\", "C:\\a"},
      // Rooted: the current folder's drive.
      {"\\top\\a", cur, "C:\\top\\a"},
      {"/top//a", cur, "C:\\top\\a"},
      // A drive without a separator: the current folder on that drive.
      {"C:x", cur, "C:\\work\\case\\x"},
      {"c:x", cur, "C:\\work\\case\\x"},
      {"C:", cur, "C:\\work\\case"},
      {"D:x", cur, "D:\\x"},
      {"D:", cur, "D:\\"},
      // Absolute drive paths: separators, runs of them, . and .., a final
      // separator kept, no climbing above the root.
      {"D:/a/b/../c/", cur, "D:\\a\\c\\"},
      {"D:\\a\\\\b//c", cur, "D:\\a\\b\\c"},
      {"D:\\..\\..\\a", cur, "D:\\a"},
      {"D:\\a\\b\\..", cur, "D:\\a"},
      {"D:\\", cur, "D:\\"},
      // Dots and spaces that end names.
      {"name. .", cur, "C:\\work\\case\\name"},
      {"dir.\\name", cur, "C:\\work\\case\\dir\\name"},
      {"dir..\\name", cur, "C:\\work\\case\\dir..\\name"},
      {"dir \\name", cur, "C:\\work\\case\\dir \\name"},
      {"name .\\", cur, "C:\\work\\case\\name \\"},
      // UNC paths: the share is the root.
      {"\\\\server\\share\\a\\..\\..\\b", cur, "\\\\server\\share\\b"},
      {"//server/share/x", cur, "\\\\server\\share\\x"},
      {"\\\\server\\share", cur, "\\\\server\\share"},
      {"\\\\server\\share\\", cur, "\\\\server\\share\\"},
      {"a\\b", "\\\\srv\\sh\\case", "\\\\srv\\sh\\case\\a\\b"},
      {"..\\..\\b", "\\\\srv\\sh\\case", "\\\\srv\\sh\\b"},
      {"\\b", "\\\\srv\\sh\\case", "\\\\srv\\sh\\b"},
      // A current folder the system gave in its verbatim form.
      {"a", "\\\\?\\C:\\long", "C:\\long\\a"},
      {"a", "\\\\?\\UNC\\srv\\sh\\x", "\\\\srv\\sh\\x\\a"},
      // Nothing to make: left to the caller.
      {"", cur, ""},
      {"\\\\server", cur, ""},
      {"\\\\server\\", cur, ""},
      {"\\\\?\\C:\\x\\..\\y", cur, ""},
      {"\\\\.\\PhysicalDrive0", cur, ""},
      {"\\??\\C:\\x", cur, ""},
      {"a", "", ""},
      {"a", "relative\\folder", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_full_path(c.path, c.current_folder), c.expected)
        << "path [" << c.path << "] in [" << c.current_folder << "]";
  }
}

TEST(WindowsSystemPath, LongPathsBecomeVerbatimAndTheRestStaysAsGiven) {
  // 8 + 24 * 11 + 3 = 275 characters.
  const std::string deep = "C:\\case\\" + repeat("abcdefghij\\", 24) + "mft";
  const std::string deep_parent =
      "C:\\case\\" + repeat("abcdefghij\\", 23) + "abcdefghij";
  const std::string deep_unc =
      "\\\\server\\share\\" + repeat("abcdefghij\\", 24) + "x.csv";
  const std::string deep_unc_slashes =
      "//server/share/" + repeat("abcdefghij/", 24) + "x.csv";
  const std::string short_cur = "C:\\work";
  const Case cases[] = {
      // Short paths reach the system as written.
      {"C:\\case\\a.txt", short_cur, "C:\\case\\a.txt"},
      {"C:/case/../a.txt", short_cur, "C:/case/../a.txt"},
      {"out.csv", short_cur, "out.csv"},
      {"\\\\server\\share\\a", short_cur, "\\\\server\\share\\a"},
      // Long drive paths: prefixed, in the system's form.
      {deep, short_cur, "\\\\?\\" + deep},
      {"C:/case/" + repeat("abcdefghij/", 24) + "./skip/../mft", short_cur,
       "\\\\?\\" + deep},
      // Relative paths, long once the current folder is in front.
      {"out.csv", deep, "\\\\?\\" + deep + "\\out.csv"},
      {"..\\x.csv", deep, "\\\\?\\" + deep_parent + "\\x.csv"},
      {"\\x.csv", deep, "\\x.csv"},  // C:\x.csv: short
      {"C:out.csv", deep, "\\\\?\\" + deep + "\\out.csv"},
      // Long UNC paths.
      {deep_unc, short_cur, "\\\\?\\UNC\\" + deep_unc.substr(2)},
      {deep_unc_slashes, short_cur, "\\\\?\\UNC\\" + deep_unc.substr(2)},
      {"x.csv", deep_unc.substr(0, deep_unc.size() - 6),
       "\\\\?\\UNC\\" + deep_unc.substr(2)},
      // Verbatim and device paths are left alone, however long.
      {"\\\\?\\" + deep + "\\..\\a", short_cur, "\\\\?\\" + deep + "\\..\\a"},
      {"\\\\?\\UNC\\" + deep_unc.substr(2), short_cur,
       "\\\\?\\UNC\\" + deep_unc.substr(2)},
      {"\\\\.\\" + deep, short_cur, "\\\\.\\" + deep},
      {"\\\\.\\C:", short_cur, "\\\\.\\C:"},
      {"\\??\\" + deep, short_cur, "\\??\\" + deep},
      {"", deep, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_system_path(c.path, c.current_folder), c.expected)
        << "path [" << c.path << "] in [" << c.current_folder << "]";
  }
}

// The limit counts UTF-16 units of the full path, not bytes or letters.
TEST(WindowsSystemPath, TheLimitCountsUtf16Units) {
  struct LimitCase {
    std::string name;  // put after "C:\"
    bool prefixed;
  };
  const LimitCase cases[] = {
      {std::string(kClassicPathLimit - 4, 'a'), false},    // 247 units
      {std::string(kClassicPathLimit - 3, 'a'), true},     // 248
      {repeat("\xC3\xA9", kClassicPathLimit - 4), false},  // é: 2 bytes, 1 unit
      // U+1F600: 4 bytes, 2 units; 3 + 2 * 122 + 1 = 248.
      {repeat("\xF0\x9F\x98\x80", 122) + "a", true},
      {repeat("\xF0\x9F\x98\x80", 122), false},
  };
  for (const LimitCase& c : cases) {
    const std::string path = "C:\\" + c.name;
    const std::string expected = c.prefixed ? "\\\\?\\" + path : path;
    EXPECT_EQ(windows_system_path(path, "C:\\"), expected)
        << path.size() << " bytes";
  }
}

}  // namespace
}  // namespace common
