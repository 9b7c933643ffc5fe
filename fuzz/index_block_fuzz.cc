// The folder-index reader on arbitrary INDX blocks.  The first byte
// chooses the block size (512 to 4096 bytes), whether the folder's record
// is in use, and whether each block gets a sound "INDX" header with its
// VCN and the update-sequence protection (so that the rest of the input
// reaches the entries); the second is the folder's $BITMAP.  The rest,
// cut to 16 blocks, is the $INDEX_ALLOCATION's data, on the clusters after
// the first of a small volume, read as folder 70's index.  Every entry
// handed on must be whole and in the block it came from, a carved one
// plausible, a DOS name not beside a long name of its file, and the
// counts must agree with what was handed on.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/testing/little_endian.h"
#include "fuzz/fuzz_check.h"
#include "ntfs/folder_index.h"
#include "ntfs/testing/index_builder.h"
#include "ntfs/testing/record_builder.h"
#include "ntfs/testing/volume_builder.h"
#include "ntfs/utf16.h"

namespace {

using common::testing::put_u16;
using common::testing::put_u64;
namespace testing = trewint::testing;

constexpr uint32_t kCluster = 4096;
constexpr uint32_t kRecordSize = 1024;
constexpr uint64_t kFolder = 70;
constexpr size_t kMaxBlocks = 16;

// Gives `block` (of `size` bytes, the block at byte `offset` of the data)
// a sound header and the update-sequence protection over what it holds.
void make_sound(std::string& block, uint64_t offset, uint32_t size) {
  block.replace(0, 4, "INDX");
  put_u16(block, 4, 0x28);
  put_u16(block, 6, static_cast<uint16_t>(size / 512 + 1));
  put_u64(block, 0x10, offset / (size < kCluster ? 512 : kCluster));
  testing::protect(block, 0x0A0A);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint32_t block_size = 512u << (mode & 3);
  const bool in_use = mode & 4;
  const bool sound = mode & 8;
  const char bitmap = static_cast<char>(data[1]);
  std::string alloc(reinterpret_cast<const char*>(data + 2),
                    std::min<size_t>(size - 2, kMaxBlocks * block_size));
  const size_t blocks = (alloc.size() + block_size - 1) / block_size;
  if (blocks == 0) return 0;
  alloc.resize(blocks * block_size, '\0');
  if (sound) {
    for (size_t i = 0; i < blocks; ++i) {
      std::string b = alloc.substr(i * block_size, block_size);
      make_sound(b, i * block_size, block_size);
      alloc.replace(i * block_size, block_size, b);
    }
  }
  const uint64_t clusters = (alloc.size() + kCluster - 1) / kCluster;
  std::string volume(kCluster, '\0');
  volume += alloc;
  volume.resize((1 + clusters) * kCluster, '\0');

  testing::RecordBuilder folder(kRecordSize);
  folder.sequence(3)
      .in_use(in_use)
      .directory(true)
      .attribute(testing::index_root(block_size, ""))
      .attribute(testing::named_non_resident(
          0xA0, u"$I30", 0, clusters - 1, alloc.size(),
          testing::encode_runs({{0, 1, clusters, false}})))
      .attribute(testing::resident_attribute(
          0xB0, u"$I30", std::string(1, bitmap) + std::string(7, '\0')));
  std::string record = folder.image();
  const std::string mft =
      testing::MftBuilder(kRecordSize).set(kFolder, folder).bytes();

  trewint::MemorySource volume_source(volume);
  trewint::MemorySource mft_source(mft);
  trewint::FolderIndexReader reader(&volume_source, kCluster, mft_source,
                                    kRecordSize);
  uint64_t handed = 0, carved = 0;
  std::set<uint64_t> long_named, dos_named;
  reader.read_folder(
      kFolder, reinterpret_cast<const unsigned char*>(record.data()),
      [&](const trewint::IndexEntry& e) {
        ++handed;
        if (e.carved) ++carved;
        FUZZ_CHECK(in_use || e.carved, "a live entry of a freed folder");
        FUZZ_CHECK(e.place == trewint::IndexPlace::kBlock,
                   "an entry outside the blocks");
        const uint64_t end = e.offset + 16 + 66 + 2 * uint64_t{e.name.length};
        FUZZ_CHECK(end <= alloc.size() &&
                       e.offset / block_size == (end - 1) / block_size,
                   "an entry across its block's end");
        if (e.carved) {
          FUZZ_CHECK(trewint::plausible_file_name(e, {kFolder, 3}, in_use),
                     "an implausible carved entry");
        }
        std::string name;
        trewint::append_utf16le_as_utf8(e.name.name, e.name.length, name);
        const uint64_t ref =
            e.file.entry | static_cast<uint64_t>(e.file.sequence) << 48;
        (e.name.name_space == trewint::kDosName ? dos_named : long_named)
            .insert(ref);
      });
  for (uint64_t ref : dos_named) {
    FUZZ_CHECK(!long_named.count(ref), "a DOS name beside a long name");
  }
  const trewint::IndexCounts& counts = reader.counts();
  FUZZ_CHECK(counts.entries == handed && counts.carved == carved,
             "counts differ from the entries handed on");
  FUZZ_CHECK(counts.blocks <= blocks, "more blocks read than there are");
  return 0;
}
