/*
 * Builds disk images in memory, reads them with read_partitions and compares the answer as text,
 * so that a case can hold an image and its expected partitions side by side. The first test covers
 * what counts as a partition: extended chains, both GPT sector sizes, entries cut or left out,
 * malformed tables. The second damages GPT headers or entries and also checks the note. sized()
 * pads images with zeros to the disk size the expected numbers rest on.
 */
#include "evidence/partition_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/testing/little_endian.h"
#include "evidence/testing/disk_builder.h"

namespace trewint {
namespace {

using common::testing::put_u32;
using common::testing::put_u64;

using testing::gpt;
using testing::mbr;
using testing::place;
using testing::seal_gpt;

// An extended boot record: the logical partition (relative to this record)
// and the link to the next (relative to the extended partition's start).
std::string ebr(uint32_t logical_start, uint32_t count, uint32_t next) {
  std::string s = mbr({{logical_start, count, 0x07}});
  if (next) {
    // The link is the record's second table entry: type at +4, start at +8, count at +12. With
    // `next` 0 that entry stays all zero, which ends the chain.
    s[446 + 16 + 4] = 0x05;
    put_u32(s, 446 + 16 + 8, next);
    put_u32(s, 446 + 16 + 12, 100);
  }
  return s;
}

std::string show(const std::vector<Partition>& parts) {
  std::string s;
  for (const Partition& p : parts) {
    s += "[" + std::to_string(p.start) + " " + std::to_string(p.size) + "]";
  }
  return s;
}

std::string sized(std::string disk, size_t size) {
  disk.resize(size, '\0');
  return disk;
}

TEST(PartitionTableTest, FindsEveryPartitionOnce) {
  const size_t mib = 1 << 20;
  // Extended partition at sector 1000: logical partitions at 1000+10 and,
  // through the link, at 1000+200+10.
  std::string extended = mbr({{1, 100, 0x83}, {1000, 500, 0x05}});
  // Positions are sectors times 512: the first logical partition is at (1000 + 10) * 512 = 517120,
  // the second at (1000 + 200 + 10) * 512 = 619520.
  place(extended, 1000 * 512, ebr(10, 50, 200));
  place(extended, 1200 * 512, ebr(10, 60, 0));
  // A link to the extended partition's start, which the chain began with.
  std::string looping = mbr({{1000, 500, 0x0F}});
  place(looping, 1000 * 512, ebr(10, 50, 0));
  // Setting the type alone turns the empty second entry into a link with start 0, which is sector
  // 1000 + 0, the record itself.
  looping[1000 * 512 + 446 + 16 + 4] = 0x05;
  std::string cycle = mbr({{1000, 500, 0x0F}});
  place(cycle, 1000 * 512, ebr(10, 50, 200));
  place(cycle, 1200 * 512, ebr(10, 60, 0));
  // The second record links to itself.
  cycle[1200 * 512 + 446 + 16 + 4] = 0x05;
  // Links count from the extended partition's start, so 200 means sector 1000 + 200 = 1200, where
  // this record lies.
  put_u32(cycle, 1200 * 512 + 446 + 16 + 8, 200);
  std::string no_signature = mbr({{1, 100}});
  no_signature[511] = 0;
  // Each GPT below is sealed again after the change, so that its checks
  // pass and the change itself is what is read.
  std::string gpt_bad_entry_size = gpt(512, {{34, 100}});
  put_u32(gpt_bad_entry_size, 512 + 0x54, 100);
  seal_gpt(gpt_bad_entry_size, 512);
  std::string gpt_huge = gpt(512, {{34, 100}});
  // 2^32-1 entries of 128 bytes run far past the image, so seal_gpt leaves the entries' CRC as it
  // was and renews the header's alone.
  put_u32(gpt_huge, 512 + 0x50, 0xFFFFFFFF);
  seal_gpt(gpt_huge, 512);
  std::string gpt_entries_past_end = gpt(512, {{34, 100}});
  put_u64(gpt_entries_past_end, 512 + 0x48, 1u << 30);
  seal_gpt(gpt_entries_past_end, 512);
  std::string gpt_reversed = gpt(512, {{34, 100}, {300, 10}});
  // The last sector is inclusive: 299 against a start of 300 gives 299 - 300 + 1 = 0 sectors.
  put_u64(gpt_reversed, 2 * 512 + 128 + 0x28, 299);
  seal_gpt(gpt_reversed, 512);

  // Expected numbers are bytes: an entry from sector 1 on a disk of 1 MiB is cut to 1048576 - 512
  // = 1048064, and sector 6 of 4096 bytes is byte 24576.
  const struct {
    const char* what;
    std::string disk;
    std::string partitions;
  } cases[] = {
      {"MBR primaries, in table order not disk order",
       sized(mbr({{2048, 100}, {1, 100, 0x83}}), 2 * mib),
       "[512 51200][1048576 51200]"},
      {"MBR with an extended chain", sized(extended, mib),
       "[512 51200][517120 25600][619520 30720]"},
      {"an extended chain that links to its start", sized(looping, mib),
       "[517120 25600]"},
      {"an extended chain whose last record links to itself", sized(cycle, mib),
       "[517120 25600][619520 30720]"},
      {"MBR without its signature", sized(no_signature, mib), ""},
      {"MBR entry cut to the disk's end", sized(mbr({{1, 100000}}), mib),
       "[512 1048064]"},
      {"MBR entry past the disk's end", sized(mbr({{5000, 10}}), mib), ""},
      {"MBR entry without sectors", sized(mbr({{1, 0}}), mib), ""},
      {"GPT of 512-byte sectors, hybrid MBR entry too",
       [&] {
         std::string d = gpt(512, {{2048, 100}, {34, 10}});
         // Overwrites the four primary entries (64 bytes at 446). The second starts at sector 2048
         // like a GPT entry, so that start must show up once; the 0xEE entry must not show up.
         place(d, 446, mbr({{1, 10, 0xEE}, {2048, 100}}).substr(446, 64));
         return sized(d, mib * 2);
       }(),
       "[17408 5120][1048576 51200]"},
      {"GPT of 4096-byte sectors", sized(gpt(4096, {{6, 100}}), mib),
       "[24576 409600]"},
      {"GPT of 16 entries", sized(gpt(512, {{34, 10}}, 16), mib),
       "[17408 5120]"},
      {"GPT with a bad entry size", sized(gpt_bad_entry_size, mib), ""},
      {"GPT with 2^32-1 entries", sized(gpt_huge, mib), ""},
      {"GPT entries past the disk's end", sized(gpt_entries_past_end, mib), ""},
      {"GPT entry that ends before it starts", sized(gpt_reversed, mib),
       "[17408 51200]"},
      {"nothing", std::string(mib, '\0'), ""},
      {"shorter than a sector", "\x55\xAA", ""},
  };
  for (const auto& c : cases) {
    MemorySource disk(c.disk);
    EXPECT_EQ(show(read_partitions(disk)), c.partitions) << c.what;
  }
}

TEST(PartitionTableTest, ReadsTheBackupGptWhenThePrimaryFailsItsChecks) {
  const size_t mib = 1 << 20;
  // The backup lists what the primary did before it was damaged; each
  // damage below is left unsealed, as a disk would hold it.
  auto disk = [&](uint32_t sector,
                  const std::function<void(std::string&)>& damage) {
    // Both starts are byte 1048576 (2048 * 512 and 256 * 4096).
    std::string d =
        sized(gpt(sector, {{sector == 512 ? 2048u : 256u, 100}}), 2 * mib);
    // The backup is placed by the disk's size and copies the primary, so it comes after sized()
    // and before the damage.
    testing::add_gpt_backup(d, sector);
    damage(d);
    return d;
  };
  // The byte that follows is the last sector's: 2097152 - 512 = 2096640, or 2097152 - 4096 =
  // 2093056.
  const std::string backup_note =
      "fail their CRC-32 check; the partitions are read from the backup "
      "header at byte ";
  const struct {
    const char* what;
    std::string disk;
    std::string partitions;
    std::string note;  // part of it; empty: none
  } cases[] = {
      {"a sound primary", disk(512, [](std::string&) {}), "[1048576 51200]",
       ""},
      {"a sound primary, a damaged backup",
       disk(512, [&](std::string& d) { d[2 * mib - 512 + 0x20] ^= 1; }),
       "[1048576 51200]", ""},
      {"a primary header that fails its CRC",
       disk(512, [](std::string& d) { d[512 + 0x30] ^= 1; }), "[1048576 51200]",
       backup_note + "2096640"},
      {"primary entries that fail their CRC",
       disk(512, [](std::string& d) { put_u64(d, 2 * 512 + 0x20, 4096); }),
       "[1048576 51200]", backup_note + "2096640"},
      {"a primary header that names another sector as its own",
       disk(512,
            [](std::string& d) {
              // Sealed again, unlike the other damage, so that the CRCs hold and only the wrong
              // sector number (7 in place of 1) can make the primary fail.
              put_u64(d, 512 + 0x18, 7);
              seal_gpt(d, 512);
            }),
       "[1048576 51200]", backup_note + "2096640"},
      {"a primary header of 4096-byte sectors that fails its CRC",
       disk(4096, [](std::string& d) { d[4096 + 0x30] ^= 1; }),
       "[1048576 409600]", backup_note + "2093056"},
      {"both headers fail",
       disk(512,
            [&](std::string& d) {
              d[512 + 0x30] ^= 1;
              d[2 * mib - 512 + 0x30] ^= 1;
            }),
       "", "fail their CRC-32 checks; its partitions are not read"},
      {"no backup at all",
       [&] {
         // Without add_gpt_backup the last sector is zeros, so there is no second header to turn
         // to.
         std::string d = sized(gpt(512, {{2048, 100}}), 2 * mib);
         d[512 + 0x30] ^= 1;
         return d;
       }(),
       "", "fail their CRC-32 checks; its partitions are not read"},
  };
  for (const auto& c : cases) {
    MemorySource source(c.disk);
    std::string note;
    EXPECT_EQ(show(read_partitions(source, &note)), c.partitions) << c.what;
    // Every string contains the empty one, so a search could not show that no note was written;
    // that takes a comparison.
    if (c.note.empty()) {
      EXPECT_EQ(note, "") << c.what;
    } else {
      EXPECT_NE(note.find(c.note), std::string::npos) << c.what << ": " << note;
    }
  }
}

}  // namespace
}  // namespace trewint
