#include "trewint/aligned_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "trewint/device_path.h"
#include "trewint/list_mft.h"
#include "trewint/open_source.h"
#include "trewint/testing/aligned_only_source.h"
#include "trewint/testing/record_builder.h"
#include "trewint/testing/volume_builder.h"

namespace trewint {
namespace {

using testing::AlignedOnlySource;

TEST(AlignedSourceTest, ReadsAnySpanInWholeSectors) {
  std::string bytes(3 * 4096 + 512, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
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
      EXPECT_EQ(std::string(at, got),
                bytes.substr(std::min<size_t>(r.offset, bytes.size()), want))
          << sector << ": " << r.offset << "+" << r.size;
    }
  }
}

// The whole chain, from the detection to the listing, on a volume whose
// reads are refused unless aligned: it lists what the MFT's copy lists.
TEST(AlignedSourceTest, ListsAVolumeReadInWholeSectors) {
  testing::TestVolume v;
  v.runs = {{0, 7, 1}, {1, 20, 3}};
  v.records = testing::MftBuilder().bytes().substr(1024);
  const std::string image = testing::build_volume(v);
  const std::string copy = testing::mft_bytes(v);
  auto list = [](std::unique_ptr<ByteSource> source) {
    OpenedMft opened = open_mft(std::move(source), "x");
    std::string text;
    write_listing(*opened.mft, opened.layout, "\n", 2,
                  [&](std::string_view s) { text += s; });
    return text;
  };
  const std::string from_copy = list(std::make_unique<MemorySource>(copy));
  for (uint32_t sector : {512u, 4096u}) {
    std::string from_volume;
    EXPECT_NO_THROW(
        from_volume = list(std::make_unique<AlignedSource>(
            std::make_unique<AlignedOnlySource>(image, sector), sector)))
        << sector;
    EXPECT_EQ(from_volume, from_copy) << sector;
  }
  // Without the wrapper the first read is already refused.
  EXPECT_THROW(list(std::make_unique<AlignedOnlySource>(image, 512)),
               std::logic_error);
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
