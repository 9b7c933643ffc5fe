/*
 * Checks that a slice trims reads to its window, and the window to its parent.
 */
#include "evidence/byte_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace trewint {
namespace {

TEST(SliceSourceTest, ReadsInsideItsWindowOnly) {
  const std::string whole = "0123456789";
  SliceSource slice(std::make_unique<MemorySource>(whole), 3, 5);
  EXPECT_EQ(slice.size(), 5u);
  char buffer[8] = {};
  // The window holds 34567, so from offset 1 only four of the eight bytes asked for are left.
  EXPECT_EQ(slice.read_at(1, buffer, 8), 4u);
  EXPECT_EQ(std::string(buffer, 4), "4567");
  EXPECT_EQ(slice.read_at(5, buffer, 8), 0u);
  SliceSource past(std::make_unique<MemorySource>(whole), 8, 5);
  EXPECT_EQ(past.size(), 2u);
  SliceSource beyond(std::make_unique<MemorySource>(whole), 20, 5);
  EXPECT_EQ(beyond.size(), 0u);
}

}  // namespace
}  // namespace trewint
