/*
 * Checks that a ScratchCopy gives back the bytes it was handed or nothing at all, and when it
 * gives up for cost. The reading time is a made-up constant, 0 or 1e9 seconds, so the outcome does
 * not hang on how fast the disk is.
 */
#include "trewint/scratch_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace trewint {
namespace {

TEST(ScratchCopyTest, KeepsTheBytesOrNothing) {
  const std::string folder = "scratch_copy_test_dir";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string bytes = "FILE0" + std::string(5000, 'x');
  auto keep = [&](ScratchCopy& copy, size_t from, size_t to) {
    copy.keep(from, reinterpret_cast<const unsigned char*>(bytes.data()) + from,
              to - from);
  };
  {
    ScratchCopy copy(folder, [] { return 0.0; });
    // The parts come in reverse order, as each is written at its own offset. Reading costs 0
    // seconds here, yet the 5005 bytes stay because they are within the default trial of 16 MiB.
    keep(copy, 2000, bytes.size());
    keep(copy, 0, 2000);
    ByteSource* kept = copy.kept(4000);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->size(), 4000u);
    char got[8];
    ASSERT_EQ(kept->read_at(3, got, 4), 4u);
    EXPECT_EQ(std::string(got, 4), "E0xx");
    // The size passed to kept() is the end, not the 5005 bytes written: 4000 - 3998 leaves 2.
    EXPECT_EQ(kept->read_at(3998, got, 8), 2u);
  }
  // Where no scratch file can be made, nothing is kept and the listing
  // reads its source again.
  ScratchCopy none(folder + "/missing", [] { return 1e9; });
  keep(none, 0, bytes.size());
  EXPECT_EQ(none.kept(bytes.size()), nullptr);
  std::filesystem::remove_all(folder);
}

TEST(ScratchCopyTest, KeepsOnlyWhileWritingCostsLessThanReading) {
  // Equal times count as not worth it, as the last case shows.
  struct Case {
    uint64_t kept, trial;
    double writing, reading;
    bool worth;
  } cases[] = {
      {64 << 20, 64 << 20, 9.0, 1.0, true},  // still on trial
      {(64 << 20) + 1, 64 << 20, 9.0, 1.0, false},
      {(64 << 20) + 1, 64 << 20, 0.5, 1.0, true},
      {1 << 30, 64 << 20, 1.0, 1.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worth_keeping(c.kept, c.trial, c.writing, c.reading), c.worth)
        << c.kept << " " << c.writing << " " << c.reading;
  }

  const std::string folder = "scratch_copy_cost_dir";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string bytes(8192, 'r');
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  {
    // Reading that cost nothing: past the trial, the copy is dropped.
    ScratchCopy cheap(
        folder, [] { return 0.0; }, 4096);
    // This part only reaches the trial of 4096 and stays; the next makes 8192, and no writing time
    // is below 0.
    cheap.keep(0, p, 4096);
    cheap.keep(4096, p, 4096);
    EXPECT_EQ(cheap.kept(8192), nullptr);
    // Reading that costs more than any write: kept.
    ScratchCopy dear(
        folder, [] { return 1e9; }, 4096);
    dear.keep(0, p, 4096);
    dear.keep(4096, p, 4096);
    EXPECT_NE(dear.kept(8192), nullptr);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trewint
