#include "common/same_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "common/platform.h"

namespace common {
namespace {

class SameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    std::filesystem::create_directories(std::string(kFolder) + "/sub");
    write_file(std::string(kFolder) + "/a.bin", "one");
    write_file(std::string(kFolder) + "/b.bin", "one");
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }
  static constexpr const char* kFolder = "same_file_test_dir";
};

TEST_F(SameFileTest, SpellingsOfOneFileAndOtherFiles) {
  const std::string d = kFolder;
  std::filesystem::create_hard_link(d + "/a.bin", d + "/link.bin");
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {d + "/a.bin", d + "/a.bin", true},
      {d + "/a.bin", "./" + d + "/a.bin", true},
      {d + "/a.bin", d + "/sub/../a.bin", true},
      {d + "/a.bin", d + "/link.bin", true},
      {d + "/a.bin", d + "/b.bin", false},  // same bytes, another file
      {d + "/a.bin", d + "/missing.bin", false},
      {d + "/missing.bin", d + "/missing.bin", false},
      {d + "/a.bin", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_file(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST_F(SameFileTest, SamePlaceWhetherTheFilesExistOrNot) {
  const std::string d = kFolder;
  std::filesystem::create_hard_link(d + "/a.bin", d + "/link.bin");
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {d + "/a.bin", "./" + d + "/sub/../a.bin", true},
      {d + "/a.bin", d + "/link.bin", true},
      {d + "/a.bin", d + "/b.bin", false},
      // Files to be: one name in one folder, however the folder is spelled.
      {d + "/out.csv", d + "/out.csv", true},
      {d + "/out.csv", "./" + d + "/out.csv", true},
      {d + "/out.csv", d + "/sub/../out.csv", true},
      {d + "/out.csv", cwd + "/" + d + "/out.csv", true},
      {d + "/out.csv", d + "/sub/out.csv", false},
      {d + "/out.csv", d + "/out.bin", false},
      // One that exists and one that does not are two files.
      {d + "/a.bin", d + "/out.csv", false},
      // Folders that do not exist either: compared as spelled out.
      {d + "/none/out.csv", d + "/sub/../none/./out.csv", true},
      {d + "/none/out.csv", d + "/other/out.csv", false},
#ifdef _WIN32
      {d + "/out.csv", d + "\\OUT.CSV", true},
      {d + "/a.bin", d + "\\A.BIN", true},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_place(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_place(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST_F(SameFileTest, TellsFilesFromOtherKinds) {
  const std::string d = kFolder;
  struct Case {
    std::string path;
    FileKind kind;
  } cases[] = {
      {d + "/a.bin", FileKind::kRegular},
      {d + "/sub", FileKind::kFolder},
      {d + "/missing.bin", FileKind::kMissing},
      {"", FileKind::kMissing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
  }
}

// A staged output: the name it is given holds what it held until commit,
// and never a part of the new bytes.
TEST_F(SameFileTest, StagedOutputReplacesItsFileOnlyOnCommit) {
  const std::string path = std::string(kFolder) + "/a.bin";
  const struct {
    const char* what;
    bool commit;
    std::string after;
  } cases[] = {
      {"committed", true, "new bytes"},
      {"abandoned", false, "one"},
  };
  for (const auto& c : cases) {
    write_file(path, "one");
    std::string temporary;
    {
      OutputFile out(path, OutputFile::Mode::kStaged);
      temporary = out.writing_path();
      EXPECT_NE(temporary, path) << c.what;
      EXPECT_EQ(folder_of(temporary), folder_of(path)) << c.what;
      out.write("new bytes");
      out.flush();
      EXPECT_EQ(read_file(path), "one") << c.what;
      if (c.commit) out.commit();
    }
    EXPECT_EQ(read_file(path), c.after) << c.what;
    EXPECT_FALSE(path_exists(temporary)) << c.what;
  }
  // A folder that does not exist: the error names the output's own path.
  try {
    OutputFile out(std::string(kFolder) + "/none/x.csv",
                   OutputFile::Mode::kStaged);
    ADD_FAILURE() << "no error";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("none/x.csv"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace common
