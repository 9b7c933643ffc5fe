/*
 * Builds small raw MFTs, volumes and partitioned disks in memory and runs them through open_mft.
 * The first test is a table: each case names a source, a volume number and either the error text
 * or the volume whose MFT must come back byte for byte. The second goes on to the listing and
 * compares a volume read in whole sectors with a plain copy of its MFT. The sources only view the
 * strings they are made from, so those strings must outlive what is opened from them.
 */
#include "trewint/open_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/errors.h"
#include "evidence/aligned_source.h"
#include "evidence/testing/aligned_only_source.h"
#include "evidence/testing/disk_builder.h"
#include "ntfs/testing/record_builder.h"
#include "ntfs/testing/volume_builder.h"
#include "trewint/list_mft.h"

namespace trewint {
namespace {

using testing::AlignedOnlySource;
using testing::build_volume;
using testing::gpt;
using testing::mbr;
using testing::place;
using testing::TestVolume;

// A volume of 64 clusters of 4 KiB whose MFT (records "$MFT", 5 the root,
// and `marker` in record 1) starts at cluster `mft`.
TestVolume volume(uint64_t mft, char marker) {
  // One run of 4 clusters gives an MFT of 16384 bytes, 16 records of 1024. Dropping the first 1024
  // bytes leaves the records from 1 on, so index 100 lies inside record 1. The marker there makes
  // two volumes differ, which shows which of them was opened.
  TestVolume v;
  v.runs = {{0, mft, 4}};
  v.records = testing::MftBuilder().bytes().substr(1024);
  v.records[100] = marker;
  return v;
}

// Holds either an error or an opened MFT with its bytes: when open_mft throws, `mft` and `opened`
// keep their defaults.
struct Outcome {
  std::string mft;  // the MFT's bytes
  OpenedMft opened;
  std::string error;
};

// The MemorySource made here views `source` without copying it, and the returned Outcome still
// reads through that view. Pass a string that lives longer than the result, not a temporary.
Outcome open(const std::string& source, std::optional<unsigned> pick = {}) {
  Outcome out;
  try {
    out.opened =
        open_mft(std::make_unique<MemorySource>(source), "d.img", pick);
    out.mft.resize(out.opened.mft->size());
    out.opened.mft->read_at(0, out.mft.data(), out.mft.size());
  } catch (const common::InputError& e) {
    out.error = e.what();
  }
  return out;
}

TEST(OpenMftTest, FindsTheMftInEachKindOfSource) {
  const TestVolume a = volume(2, 'a'), b = volume(9, 'b');
  const std::string raw = testing::mft_bytes(a);
  const uint64_t mib = 1 << 20;
  // Volume a at 1 MiB, a FAT-looking partition at 2 MiB, volume b at 3 MiB;
  // the table lists them out of disk order.
  std::string dos = mbr({{6144, 512}, {2048, 512, 0x83}, {4096, 512, 0x0B}});
  // With sectors of 512 bytes, sector 2048 is 1 MiB, 4096 is 2 MiB and 6144 is 3 MiB, and 512
  // sectors make 262144 bytes, the 64 clusters of a volume. Volume a's entry is given 0x83 and
  // must still be found, since the boot sector decides, not the table.
  place(dos, mib, build_volume(a));
  place(dos, 2 * mib, std::string(512, 'F'));
  place(dos, 3 * mib, build_volume(b));
  std::string one = mbr({{2048, 512}});
  place(one, mib, build_volume(b));
  TestVolume broken = volume(9, 'c');
  // The length is given because the text holds zero bytes: without it the string would end at the
  // first one. The case built on this expects run 1 to be refused for its length of 0 clusters.
  broken.pairs = std::string("\x11\x00\x09\x00", 4);
  std::string broken_second = dos;
  place(broken_second, 3 * mib, build_volume(broken));
  // Here the sectors are 4096 bytes, so sector 256 is again 1 MiB and 64 sectors are again 262144
  // bytes.
  std::string gpt4k = gpt(4096, {{256, 64}});
  place(gpt4k, mib, build_volume(a));

  // The last fields depend on each other: `error` is the whole message, not a part, and when it is
  // set `expect` and `offset` are not looked at. The disk without NTFS has a partition of type
  // 0x07 filled with 'x', so the type alone must not make it a volume.
  const struct {
    const char* what;
    std::string source;
    std::optional<unsigned> pick;
    const TestVolume* expect;  // null for a raw MFT
    uint64_t offset;
    std::string error;
  } cases[] = {
      {"raw MFT", raw, {}, nullptr, 0, ""},
      {"volume image", build_volume(a), {}, &a, 0, ""},
      {"volume image, volume = 1", build_volume(a), 1, &a, 0, ""},
      {"disk with one NTFS volume", one, {}, &b, mib, ""},
      {"GPT disk of 4096-byte sectors", gpt4k, {}, &a, mib, ""},
      {"disk, volume = 1 is the first on the disk", dos, 1, &a, mib, ""},
      {"disk, volume = 2", dos, 2, &b, 3 * mib, ""},
      {"disk with two volumes, none picked",
       dos,
       {},
       nullptr,
       0,
       "'d.img' holds 2 NTFS volumes; pick one with [Paths] volume = N:\n"
       "  1: at byte 1048576, 262144 bytes\n"
       "  2: at byte 3145728, 262144 bytes"},
      {"disk, volume = 3", dos, 3, nullptr, 0,
       "volume = 3 but 'd.img' holds 2 NTFS volumes"},
      {"disk, volume = 2 with a zero-length run", broken_second, 2, nullptr, 0,
       "cannot read the MFT of the NTFS volume at byte 3145728 of 'd.img': "
       "record 0: run 1 has a length of 0 clusters"},
      {"volume image, volume = 2", build_volume(a), 2, nullptr, 0,
       "volume = 2 but 'd.img' holds one NTFS volume"},
      {"raw MFT, volume = 2", raw, 2, nullptr, 0,
       "volume = 2 but 'd.img' is a raw MFT"},
      {"a text file",
       "EntryNumber,SequenceNumber\n",
       {},
       nullptr,
       0,
       "'d.img' is not an MFT: it is neither a raw MFT (no FILE record at its "
       "start), an NTFS volume (no NTFS boot sector) nor a disk with an NTFS "
       "volume (no partition that starts with one)"},
      {"a disk without NTFS",
       mbr({{1, 10, 0x07}}) + std::string(8192, 'x'),
       {},
       nullptr,
       0,
       "'d.img' is not an MFT: it is neither a raw MFT (no FILE record at its "
       "start), an NTFS volume (no NTFS boot sector) nor a disk with an NTFS "
       "volume (no partition that starts with one)"},
      {"an NTFS boot sector that does not read",
       testing::boot_sector(512, 3, 100, 1, -10),
       {},
       nullptr,
       0,
       "'d.img' is an NTFS volume that cannot be read: the boot sector gives "
       "no cluster size (sectors a cluster byte 3)"},
  };
  for (const auto& c : cases) {
    const Outcome got = open(c.source, c.pick);
    EXPECT_EQ(got.error, c.error) << c.what;
    // An error case ends here; nothing was opened that could be looked at.
    if (!c.error.empty()) continue;
    if (!c.expect) {
      EXPECT_FALSE(got.opened.from_volume) << c.what;
      EXPECT_EQ(got.opened.volume, nullptr) << c.what;
      // Compared with == inside EXPECT_TRUE so that a mismatch does not print thousands of binary
      // bytes.
      EXPECT_TRUE(got.mft == c.source) << c.what;
      continue;
    }
    EXPECT_TRUE(got.opened.from_volume) << c.what;
    EXPECT_EQ(got.opened.volume_offset, c.offset) << c.what;
    // The volume's own bytes, from its boot sector on, for other files.
    ASSERT_NE(got.opened.volume, nullptr) << c.what;
    char oem[8];
    ASSERT_EQ(got.opened.volume->read_at(3, oem, 8), 8u) << c.what;
    EXPECT_EQ(std::string(oem, 8), "NTFS    ") << c.what;
    // 4 clusters of 4096 bytes are 16384 bytes, which at 1024 a record give the 16 slots expected
    // below.
    EXPECT_EQ(got.opened.mft->size(), 4u * 4096) << c.what;
    EXPECT_EQ(got.opened.pieces, 1u) << c.what;
    EXPECT_EQ(got.opened.cluster_size, 4096u) << c.what;
    EXPECT_EQ(got.opened.layout.record_size, 1024u) << c.what;
    EXPECT_EQ(got.opened.layout.slots, 16u) << c.what;
    EXPECT_TRUE(got.mft == testing::mft_bytes(*c.expect)) << c.what;
  }
}

// The whole chain, from the detection to the listing, on a volume whose
// reads are refused unless aligned: it lists what the MFT's copy lists.
TEST(OpenMftTest, ListsAVolumeReadInWholeSectors) {
  testing::TestVolume v;
  // Two pieces: the MFT's first cluster lies at cluster 7 and the other three at 20. Records 0 to
  // 3 come from the first piece and 4 to 15 from the second, so a listing that matches the copy
  // has crossed from one run to the next.
  v.runs = {{0, 7, 1}, {1, 20, 3}};
  v.records = testing::MftBuilder().bytes().substr(1024);
  const std::string image = testing::build_volume(v);
  const std::string copy = testing::mft_bytes(v);
  // `opened` owns the source and has to stay alive until write_listing returns.
  auto list = [](std::unique_ptr<ByteSource> source) {
    OpenedMft opened = open_mft(std::move(source), "x");
    std::string text;
    write_listing(*opened.mft, opened.layout, "\n", 2,
                  [&](std::string_view s) { text += s; });
    return text;
  };
  const std::string from_copy = list(std::make_unique<MemorySource>(copy));
  // Both sector sizes are tried on the same image; a read that AlignedSource let through unaligned
  // would throw and fail the case.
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

}  // namespace
}  // namespace trewint
