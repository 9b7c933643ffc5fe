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

TEST_F(ScratchFileTest, GivesBackWhatWasWrittenAndLeavesNothingBehind) {
  std::string bytes;
  for (int i = 0; i < 400000; ++i) bytes += static_cast<char>(i * 7 + i / 251);
  const size_t part = 100000;
  {
    ScratchFile file(kFolder);
    // Parts written out of order from several threads at once, the last
    // one first, then read back at once across their seams and past the
    // end.
    file.write_at(3 * part, std::string_view(bytes).substr(3 * part));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        file.write_at(t * part, std::string_view(bytes).substr(t * part, part));
      });
    }
    for (std::thread& t : threads) t.join();
    threads.clear();
    std::vector<std::string> got(4);
    for (size_t t = 0; t < got.size(); ++t) {
      threads.emplace_back([&, t] {
        got[t].resize(part);
        got[t].resize(file.read_at(t * part + 33, got[t].data(), part));
      });
    }
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < got.size(); ++t) {
      EXPECT_TRUE(got[t] == bytes.substr(t * part + 33, part)) << t;
    }
    char c;
    EXPECT_EQ(file.read_at(bytes.size(), &c, 1), 0u);
#ifndef _WIN32
    // Nothing by any name in the folder.  (On Windows it has a hidden name
    // while it is open.)
    EXPECT_TRUE(std::filesystem::is_empty(kFolder));
#endif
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
