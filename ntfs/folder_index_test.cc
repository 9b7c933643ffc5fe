#include "ntfs/folder_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/testing/little_endian.h"
#include "ntfs/mft_file.h"
#include "ntfs/testing/index_builder.h"
#include "ntfs/testing/record_builder.h"
#include "ntfs/testing/volume_builder.h"
#include "ntfs/utf16.h"

namespace trewint {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;
using common::testing::put_u64;
using testing::EntrySpec;
using testing::index_entry;
using testing::RecordBuilder;

constexpr uint32_t kCluster = 4096;
constexpr uint32_t kRecordSize = 1024;
constexpr uint64_t kFolderEntry = 70;
constexpr uint64_t kExtensionEntry = 90;
constexpr uint64_t kFirstBlockCluster = 10;

// How the folder is laid out.
struct Layout {
  bool in_use = true;
  bool allocation_in_extension = false;  // with the bitmap, by the list
  bool with_bitmap = true;
  uint32_t block_size = 4096;  // smaller blocks count VCNs in 512 bytes
};

EntrySpec file(uint64_t entry, const std::u16string& name,
               uint8_t name_space = kWin32Name, uint16_t folder_seq = 3) {
  EntrySpec s;
  s.file = {entry, 1};
  s.parent = {kFolderEntry, folder_seq};
  s.name = name;
  s.name_space = name_space;
  return s;
}

// An $ATTRIBUTE_LIST entry naming attribute `type` "$I30" in `record`.
std::string list_entry(uint32_t type, uint64_t record, uint16_t sequence) {
  return testing::attribute_list_entry(type, u"$I30", {record, sequence});
}

// Folder "Case" in record 70 (sequence 3; 4 once freed, as freeing counts
// it up) with one entry in its root and four INDX blocks from cluster 10
// on: block 0 in use, with a DOS name beside its long name in use and old
// entries in its slack; block 1 free, with an old entry; block 2 in use
// but torn (its fixups do not match); block 3 in use but with the VCN of
// another.  Its record's slack holds an old root entry.
struct Fixture {
  explicit Fixture(const Layout& layout) {
    const uint16_t sequence = layout.in_use ? 3 : 4;
    const uint32_t size = layout.block_size;
    const uint32_t unit = size < kCluster ? 512 : kCluster;
    EntrySpec late = file(87, u"late.txt");
    late.times[1] = kLatestPlausibleTime;
    EntrySpec elsewhere = file(88, u"elsewhere.txt");
    elsewhere.parent = {71, 3};
    blocks = testing::index_block(
        0,
        index_entry(file(81, u"a.txt")) +
            index_entry(file(82, u"LONGNA~1.TXT", kDosName)) +
            index_entry(file(82, u"Long name.txt")),
        index_entry(file(83, u"deleted.txt")) + index_entry(late) +
            index_entry(elsewhere) +
            index_entry(file(85, u"ONLYDOS.TXT", kDosName)),
        size);
    blocks += testing::index_block(
        size / unit,
        index_entry(file(84, u"freed.txt")) + index_entry(elsewhere), "", size);
    std::string torn = testing::index_block(
        2 * size / unit, index_entry(file(89, u"torn.txt")), "", size);
    torn[2 * 512 - 1] ^= 1;
    blocks += torn;
    blocks += testing::index_block(
        7 * size / unit, index_entry(file(90, u"misplaced.txt")), "", size);
    const uint64_t clusters = (blocks.size() + kCluster - 1) / kCluster;
    blocks.resize(clusters * kCluster, '\0');
    volume = std::string(kFirstBlockCluster * kCluster, '\0') + blocks +
             std::string(3 * kCluster, '\0');

    const std::string allocation = testing::named_non_resident(
        0xA0, u"$I30", 0, clusters - 1, 4 * size,
        testing::encode_runs({{0, kFirstBlockCluster, clusters, false}}));
    const std::string bitmap = testing::resident_attribute(
        0xB0, u"$I30", std::string(1, '\x0D') + std::string(7, '\0'));
    RecordBuilder folder(kRecordSize);
    folder.sequence(sequence)
        .in_use(layout.in_use)
        .directory(true)
        .standard_information({1, 2, 3, 4})
        .file_name({5, 5}, u"Case");
    if (layout.allocation_in_extension) {
      folder.attribute(testing::resident_attribute(
          0x20, u"",
          list_entry(0xA0, kExtensionEntry, 1) +
              list_entry(0xB0, kExtensionEntry, 1)));
    }
    folder.attribute(
        testing::index_root(size, index_entry(file(80, u"root file.txt"))));
    RecordBuilder extension(kRecordSize);
    extension.base(kFolderEntry, sequence).in_use(layout.in_use);
    RecordBuilder& holder = layout.allocation_in_extension ? extension : folder;
    holder.attribute(allocation);
    if (layout.with_bitmap) holder.attribute(bitmap);

    // The record's slack: an old root entry past its used part.
    record = folder.image();
    const size_t used = common::load_u32(
        reinterpret_cast<const unsigned char*>(record.data()) + 0x18);
    const std::string old = index_entry(file(86, u"shrunk.txt"));
    record.replace((used + 7) & ~size_t{7}, old.size(), old);
    std::string on_disk = record;
    testing::protect(on_disk);
    testing::MftBuilder mft_builder(kRecordSize);
    mft_builder.set(kFolderEntry, on_disk);
    if (layout.allocation_in_extension) {
      mft_builder.set(kExtensionEntry, extension);
    }
    mft = mft_builder.bytes();
  }
  std::string blocks;
  std::string volume;
  std::string record;  // the folder's record, fixups applied
  std::string mft;
};

struct Seen {
  std::string name;
  bool carved;
  IndexPlace place;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.name << (s.carved ? ", carved, " : ", live, ")
            << static_cast<int>(s.place) << "}";
}

std::vector<Seen> read(const Fixture& f, bool with_volume,
                       IndexCounts* counts = nullptr) {
  MemorySource volume(f.volume);
  MemorySource mft(f.mft);
  FolderIndexReader reader(with_volume ? &volume : nullptr, kCluster, mft,
                           kRecordSize);
  std::vector<Seen> seen;
  reader.read_folder(kFolderEntry,
                     reinterpret_cast<const unsigned char*>(f.record.data()),
                     [&](const IndexEntry& e) {
                       std::string name;
                       append_utf16le_as_utf8(e.name.name, e.name.length, name);
                       seen.push_back({name, e.carved, e.place});
                     });
  if (counts) *counts = reader.counts();
  return seen;
}

constexpr auto kRoot = IndexPlace::kRoot;
constexpr auto kBlock = IndexPlace::kBlock;
constexpr auto kSlack = IndexPlace::kRecordSlack;

TEST(FolderIndexReaderTest, ReadsRootBlocksAndSlackWhereverTheyAreKept) {
  const std::vector<Seen> want = {
      {"root file.txt", false, kRoot},  {"a.txt", false, kBlock},
      {"Long name.txt", false, kBlock}, {"deleted.txt", true, kBlock},
      {"freed.txt", true, kBlock},      {"shrunk.txt", true, kSlack},
      {"ONLYDOS.TXT", true, kBlock},
  };
  for (bool in_extension : {false, true}) {
    for (uint32_t block_size : {4096u, 1024u}) {
      Layout layout;
      layout.allocation_in_extension = in_extension;
      layout.block_size = block_size;
      IndexCounts counts;
      EXPECT_EQ(read(Fixture(layout), true, &counts), want)
          << "allocation in extension record: " << in_extension
          << ", blocks of " << block_size;
      EXPECT_EQ(counts.folders, 1u);
      EXPECT_EQ(counts.entries, want.size());
      EXPECT_EQ(counts.carved, 4u);
      EXPECT_EQ(counts.blocks, 2u);
      EXPECT_EQ(counts.damaged, 2u);  // the torn and the misplaced block
    }
  }
}

TEST(FolderIndexReaderTest, TellsOffsetsAndFieldsOfEachPlace) {
  const Fixture f{Layout{}};
  MemorySource volume(f.volume);
  MemorySource mft(f.mft);
  FolderIndexReader reader(&volume, kCluster, mft, kRecordSize);
  std::vector<IndexEntry> seen;
  reader.read_folder(kFolderEntry,
                     reinterpret_cast<const unsigned char*>(f.record.data()),
                     [&](const IndexEntry& e) { seen.push_back(e); });
  ASSERT_EQ(seen.size(), 7u);
  // Each entry's offset is where its bytes are: the record for the root
  // and the slack, the allocation's data for blocks.
  for (const IndexEntry& e : seen) {
    const std::string& where = e.place == kBlock ? f.blocks : f.record;
    ASSERT_LT(e.offset + 16, where.size());
    EXPECT_EQ(common::load_u64(reinterpret_cast<const unsigned char*>(
                  where.data() + e.offset)),
              e.file.entry | uint64_t{1} << 48);
    EXPECT_EQ(e.name.parent, (FileReference{kFolderEntry, 3}));
  }
  EXPECT_EQ(seen[4].file, (FileReference{84, 1}));  // freed.txt, block 1
  EXPECT_GE(seen[4].offset, 4096u);
  EXPECT_EQ(seen[1].data_size, 100u);
  EXPECT_EQ(seen[1].name.times[0], 132223104000000000ull);
}

TEST(FolderIndexReaderTest, ReadsWhatItCanWithoutTheVolumeOrTheBitmap) {
  const Fixture plain{Layout{}};
  EXPECT_EQ(read(plain, false),
            (std::vector<Seen>{{"root file.txt", false, kRoot},
                               {"shrunk.txt", true, kSlack}}));
  // Without a $BITMAP every block counts as in use: block 1's entry is
  // live.
  Layout no_bitmap;
  no_bitmap.with_bitmap = false;
  const std::vector<Seen> seen = read(Fixture(no_bitmap), true);
  EXPECT_NE(
      std::find(seen.begin(), seen.end(), Seen{"freed.txt", false, kBlock}),
      seen.end());
}

TEST(FolderIndexReaderTest, CarvesEverythingOfAFreedFolder) {
  Layout freed;
  freed.in_use = false;
  IndexCounts counts;
  // The DOS name of a file whose long name stands beside it is still
  // left out.
  EXPECT_EQ(read(Fixture(freed), true, &counts),
            (std::vector<Seen>{
                {"root file.txt", true, kRoot},
                {"a.txt", true, kBlock},
                {"Long name.txt", true, kBlock},
                {"deleted.txt", true, kBlock},
                {"freed.txt", true, kBlock},
                {"shrunk.txt", true, kSlack},
                {"ONLYDOS.TXT", true, kBlock},
            }));
  EXPECT_EQ(counts.carved, counts.entries);
}

TEST(ReadFolderIndexesTest, ReadsEveryFolderOfTheMft) {
  const Fixture f{Layout{}};
  MemorySource volume(f.volume);
  MemorySource mft(f.mft);
  const MftLayout layout = check_mft(mft, "test");
  std::vector<std::pair<uint64_t, std::string>> seen;
  const IndexCounts counts = read_folder_indexes(
      &volume, kCluster, mft, layout,
      [&](uint64_t folder, const IndexEntry& e) {
        std::string name;
        append_utf16le_as_utf8(e.name.name, e.name.length, name);
        seen.push_back({folder, name});
      });
  // The root folder of MftBuilder has no index; folder 70 has 7 entries.
  EXPECT_EQ(counts.folders, 2u);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen.front(),
            (std::pair<uint64_t, std::string>{70, "root file.txt"}));
}

}  // namespace
}  // namespace trewint
