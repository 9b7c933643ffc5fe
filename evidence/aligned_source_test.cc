/*
 * Checks AlignedSource against plain substrings of a known byte string, and is_windows_device_path
 * against a table of paths. Each read gets a new source, so no case depends on the one before it.
 * The inner source is built with the same sector size as the wrapper, and an exception from a read
 * counts as a failure.
 */
#include "evidence/aligned_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "evidence/device_path.h"
#include "evidence/testing/aligned_only_source.h"

namespace trewint {
namespace {

using testing::AlignedOnlySource;

TEST(AlignedSourceTest, ReadsAnySpanInWholeSectors) {
  std::string bytes(3 * 4096 + 512, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Seven times i alone repeats every 256 bytes, which would make all sectors alike; the second
    // term sets them apart, so byte 0 is 0 and byte 512 is 2.
    bytes[i] = static_cast<char>(i * 7 + i / 251);
  }
  for (uint32_t sector : {512u, 4096u}) {
    // Offsets and sizes on and off sector ends, up to the end and past it;
    // the buffer itself aligned or not.
    const struct {
      uint64_t offset;
      size_t size;
      size_t misalign;
    } reads[] = {{0, 512, 0},    {0, 4096, 0},    {1, 10, 0},
                 {511, 2, 0},    {4095, 4098, 3}, {100, 8000, 1},
                 {0, 13000, 0},  {12800, 512, 0}, {13000, 1000, 5},
                 {13312, 10, 0}, {20000, 10, 0},  {4096, 4096, 1}};
    for (const auto& r : reads) {
      auto inner = std::make_unique<AlignedOnlySource>(bytes, sector);
      AlignedSource source(std::move(inner), sector);
      std::vector<char> buffer(r.size + 8 + 4096);
      // Moves up to the next multiple of 4096, then off it by misalign; the outer remainder makes
      // the step 0, not 4096, when the start is already aligned.
      char* at =
          buffer.data() +
          (4096 - reinterpret_cast<uintptr_t>(buffer.data()) % 4096) % 4096 +
          r.misalign;
      const size_t want =
          r.offset >= bytes.size()
              ? 0
              : std::min<size_t>(r.size, bytes.size() - r.offset);
      size_t got = 0;
      EXPECT_NO_THROW(got = source.read_at(r.offset, at, r.size))
          << sector << ": " << r.offset << "+" << r.size;
      EXPECT_EQ(got, want) << sector << ": " << r.offset << "+" << r.size;
      // substr throws when its start is past the end, so an offset of 20000 is cut to 12800.
      EXPECT_EQ(std::string(at, got),
                bytes.substr(std::min<size_t>(r.offset, bytes.size()), want))
          << sector << ": " << r.offset << "+" << r.size;
    }
  }
}

TEST(DevicePathTest, TellsDevicesFromFiles) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"\\\\.\\C:", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"//./d:", true},
      {"\\\\?\\Volume{1b3b0a2e-0000-0000-0000-100000000000}", true},
      {"\\\\?\\volume{1b3b0a2e-0000-0000-0000-100000000000}\\", false},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3", true},
      {"\\\\?\\D:\\case\\MFT_C.bin", false},
      {"\\\\.\\", false},
      {"\\\\server\\share\\MFT_C.bin", false},
      {"C:", false},
      {"MFT_C.bin", false},
      {"/dev/sdb1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_windows_device_path(c.path), c.device) << c.path;
  }
}

}  // namespace
}  // namespace trewint
