#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"

namespace common {
namespace {

class ScratchFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kFolder);
    std::filesystem::create_directories(kFolder);
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }
  static constexpr const char* kFolder = "scratch_file_test_dir";
};

TEST_F(ScratchFileTest, GivesBackWhatWasAppendedAndLeavesNothingBehind) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 + i / 251);
  {
    ScratchFile file(kFolder);
    file.append(std::string_view(bytes).substr(0, 1));
    file.append(std::string_view(bytes).substr(1, 70000));
    file.append("");
    file.append(std::string_view(bytes).substr(70001));
    EXPECT_EQ(file.size(), bytes.size());
    // Reads at once from several threads, across the appends' seams and
    // past the end.
    std::vector<std::thread> readers;
    std::vector<std::string> got(4);
    for (size_t t = 0; t < got.size(); ++t) {
      readers.emplace_back([&, t] {
        const size_t at = t * 69999;
        got[t].resize(100000);
        got[t].resize(file.read_at(at, got[t].data(), got[t].size()));
      });
    }
    for (std::thread& r : readers) r.join();
    for (size_t t = 0; t < got.size(); ++t) {
      EXPECT_TRUE(got[t] == bytes.substr(t * 69999, 100000)) << t;
    }
    char c;
    EXPECT_EQ(file.read_at(bytes.size(), &c, 1), 0u);
    // Nothing by any name in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(kFolder));
  }
  EXPECT_TRUE(std::filesystem::is_empty(kFolder));
}

TEST_F(ScratchFileTest, RefusesAFolderThatIsNotThere) {
  const std::string missing = std::string(kFolder) + "/missing";
  try {
    ScratchFile file(missing);
    FAIL() << "made a scratch file in a missing folder";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("'" + missing + "'"),
              std::string::npos)
        << e.what();
  }
}

TEST(FolderOfTest, IsThePartBeforeTheLastSeparator) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"listing.csv", "."},
      {"out/listing.csv", "out"},
      {"/case/out/listing.csv", "/case/out"},
      {"/listing.csv", "/"},
#ifdef _WIN32
      {"C:\\case\\listing.csv", "C:\\case"},
      {"C:listing.csv", "C:"},
      {"\\\\server\\share\\listing.csv", "\\\\server\\share"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace common
