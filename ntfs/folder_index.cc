/*
 * Gathers the entries of a folder's name index and passes them to a callback, marked live or
 * carved. read_folder drives the steps: find_attributes collects the pieces into a Folder, root
 * entries going out as they are met; read_blocks then reads the allocation, the record's slack is
 * carved, and finish_folder settles the DOS names. Entries pass through hand_on, which shares
 * named_, held_ and held_names_ with finish_folder. Blocks must wait until the records are walked,
 * as runs, bitmap and block size may lie in different ones.
 */
#include "ntfs/folder_index.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"
#include "ntfs/attribute_data.h"
#include "ntfs/chunks.h"
#include "ntfs/record.h"

namespace trewint {
namespace {

constexpr size_t kBlockHeader = 0x18;  // the index header follows it
constexpr size_t kRootHeader = 0x10;
// An attribute list or a $BITMAP larger than this is not read (NTFS keeps
// an attribute list under 256 KiB; 8 MiB of bitmap is 2^26 blocks).
constexpr uint64_t kMaxListOrBitmap = 8u << 20;

const unsigned char kI30[8] = {'$', 0, 'I', 0, '3', 0, '0', 0};

// Copies the value of resident attribute `a` (of `length` bytes) to `out`;
// false when it lies outside the attribute.
bool resident_value(const unsigned char* a, size_t length, std::string& out) {
  const size_t value_length = common::load_u32(a + 16);
  const size_t value_offset = common::load_u16(a + 20);
  if (value_offset + value_length > length) return false;
  out.assign(reinterpret_cast<const char*>(a + value_offset), value_length);
  return true;
}

// Takes powers of two only: 1024 passes, 1536 does not. 0, which Folder holds until a root is
// taken, fails too.
bool valid_block_size(uint32_t size) {
  for (uint32_t s = 512; s <= 65536; s *= 2) {
    if (size == s) return true;
  }
  return false;
}

}  // namespace

struct FolderIndexReader::Folder {
  FileReference self;
  bool in_use = false;
  bool damaged = false;  // counted once for the folder's attributes
  uint32_t block_size = 0;
  AttributeRuns allocation;
  bool has_allocation = false;
  // While this is false read_blocks counts every block as in use, so it is cleared again when the
  // bitmap's value cannot be had.
  bool has_bitmap = false;
  std::string bitmap;         // resident value, or read from `bitmap_data`
  AttributeRuns bitmap_data;  // when non-resident
  bool bitmap_non_resident = false;
  std::string list;         // the $ATTRIBUTE_LIST's value
  AttributeRuns list_data;  // when non-resident
  bool has_list = false;
  bool list_non_resident = false;
};

FolderIndexReader::FolderIndexReader(ByteSource* volume, uint32_t cluster_size,
                                     ByteSource& mft, uint32_t record_size)
    : volume_(volume),
      cluster_size_(cluster_size),
      mft_(mft),
      record_size_(record_size) {}

void FolderIndexReader::hand_on(const IndexEntry& entry) {
  if (entry.name.name_space == kDosName) {
    // Whether a DOS name is wanted depends on entries still to come, so it waits here. Its bytes
    // are copied, two per UTF-16 unit, since block_ and extension_ are overwritten by later reads.
    // The pointer is set anew only in finish_folder, as held_names_ may move while it grows.
    held_.push_back(entry);
    held_names_.append(reinterpret_cast<const char*>(entry.name.name),
                       2 * size_t{entry.name.length});
    return;
  }
  named_.push_back(raw_reference(entry.file));
  ++counts_.entries;
  if (entry.carved) ++counts_.carved;
  (*each_)(entry);
}

// Decides on the held DOS names once the whole folder has been through hand_on. In the test folder
// LONGNA~1.TXT is dropped because file 82 also gave a long name, while ONLYDOS.TXT of file 85 goes
// out.
void FolderIndexReader::finish_folder() {
  if (!held_.empty()) {
    std::sort(named_.begin(), named_.end());
    size_t at = 0;
    for (IndexEntry& e : held_) {
      e.name.name =
          reinterpret_cast<const unsigned char*>(held_names_.data() + at);
      // Names lie in the order of held_, so the offset must move on for dropped entries too. After
      // the 12 units of LONGNA~1.TXT the next name begins at byte 24.
      at += 2 * size_t{e.name.length};
      if (std::binary_search(named_.begin(), named_.end(),
                             raw_reference(e.file))) {
        continue;
      }
      ++counts_.entries;
      if (e.carved) ++counts_.carved;
      (*each_)(e);
    }
  }
  named_.clear();
  held_.clear();
  held_names_.clear();
}

// Walks the attributes of a readable record of the folder, taking its
// $I30 root (whose entries are handed on at once), allocation and bitmap,
// and, in the base record, its attribute list.
void FolderIndexReader::walk_record(const unsigned char* r, size_t size,
                                    bool base, Folder& folder) {
  for_each_attribute(r, size, [&](const unsigned char* a, size_t length) {
    const uint32_t type = common::load_u32(a);
    const bool non_resident = a[8] != 0;
    const size_t name_length = a[9];
    const size_t name_offset = common::load_u16(a + 10);
    const bool i30 = name_length == 4 && name_offset + 8 <= length &&
                     std::memcmp(a + name_offset, kI30, 8) == 0;
    if (type == kAttributeListType && base && name_length == 0 &&
        !folder.has_list) {
      folder.has_list = true;
      if (non_resident) {
        folder.list_non_resident = true;
        std::string why;
        if (!add_piece(a, length, folder.list_data, why)) {
          folder.damaged = true;
        }
      } else if (!resident_value(a, length, folder.list)) {
        folder.damaged = true;
      }
      return;
    }
    if (!i30) return;
    // The run list may be split over several attributes, so each piece is added, and read_blocks
    // sorts the runs afterwards.
    if (type == kIndexAllocationType && non_resident) {
      folder.has_allocation = true;
      std::string why;
      if (!add_piece(a, length, folder.allocation, why)) {
        folder.damaged = true;
      }
    } else if (type == kBitmapType && !folder.has_bitmap) {
      folder.has_bitmap = true;
      if (non_resident) {
        folder.bitmap_non_resident = true;
        std::string why;
        if (!add_piece(a, length, folder.bitmap_data, why)) {
          folder.damaged = true;
        }
      } else if (!resident_value(a, length, folder.bitmap)) {
        folder.damaged = true;
        folder.has_bitmap = false;
      }
    } else if (type == kBitmapType && non_resident &&
               folder.bitmap_non_resident) {
      std::string why;
      if (!add_piece(a, length, folder.bitmap_data, why)) {
        folder.damaged = true;
      }
    } else if (type == kIndexRootType && !non_resident &&
               folder.block_size == 0) {
      const size_t value_length = common::load_u32(a + 16);
      const size_t value_offset = common::load_u16(a + 20);
      // The bounds are tested first, as the type in the value's first four bytes may be read only
      // when they hold.
      if (value_offset + value_length > length ||
          value_length < kRootHeader + 16 ||
          common::load_u32(a + value_offset) != kFileNameType) {
        folder.damaged = true;
        return;
      }
      // Offsets count from the start of the record, so that a reported offset finds the entry
      // there. With the attribute at 0x100 and its value 0x20 further on, v is 0x120, the index
      // header is at 0x130 and entries can start at 0x140.
      const size_t v = static_cast<size_t>(a - r) + value_offset;  // in `r`
      const size_t value_end = v + value_length;
      folder.block_size = common::load_u32(r + v + 8);
      const size_t header = v + kRootHeader;
      const size_t first = header + common::load_u32(r + header);
      const size_t used = header + common::load_u32(r + header + 4);
      IndexEntry entry;
      entry.place = IndexPlace::kRoot;
      auto take = [&](bool carved) {
        return [&, carved](const IndexEntry& e, size_t offset) {
          IndexEntry out = e;
          out.carved = carved;
          out.place = IndexPlace::kRoot;
          out.offset = offset;
          hand_on(out);
        };
      };
      // Carving starts right behind the index header unless a walk moves it on, so a freed folder
      // or one with a broken header has its whole entry area carved.
      size_t carve_from = header + 16;
      if (folder.in_use && first >= header + 16 && first <= used &&
          used <= value_end) {
        // The walk returns where it stopped. Anything but `used` counts as damage, and carving
        // goes on from there.
        carve_from = walk_index_entries(r, first, used, entry, take(false));
        if (carve_from != used) ++counts_.damaged;
      } else if (folder.in_use) {
        ++counts_.damaged;
      }
      carve_index_entries(r, carve_from, value_end, folder.self, folder.in_use,
                          entry, take(true));
    }
  });
}

// Walks the base record, then the extension records its attribute list names. An extension record
// that cannot be used marks the folder as damaged, and the others are still read.
void FolderIndexReader::find_attributes(uint64_t entry,
                                        const unsigned char* record,
                                        Folder& folder) {
  walk_record(record, record_size_, true, folder);
  if (!folder.has_list) return;
  if (folder.list_non_resident) {
    AttributeRuns& d = folder.list_data;
    sort_runs(d);
    if (!volume_ || !d.sized) return;
    if (d.data_size > kMaxListOrBitmap) {
      folder.damaged = true;
      return;
    }
    folder.list.resize(static_cast<size_t>(d.data_size));
    if (!read_runs(*volume_, cluster_size_, d, 0,
                   reinterpret_cast<unsigned char*>(folder.list.data()),
                   folder.list.size())) {
      folder.damaged = true;
      return;
    }
  }
  // The extension records that hold $I30 attributes, each read once, in
  // entry order.
  std::vector<uint64_t> records;
  const bool whole = for_each_list_entry(folder.list, [&](const ListEntry& e) {
    const bool i30 =
        e.name_inside && e.name_units == 4 && std::memcmp(e.name, kI30, 8) == 0;
    if ((e.type == kIndexRootType || e.type == kIndexAllocationType ||
         e.type == kBitmapType) &&
        i30 && e.holder.entry != entry) {
      records.push_back(e.holder.entry);
    }
  });
  if (!whole) folder.damaged = true;
  // Allocation and bitmap both held by record 90 give 90 twice, which must come down to one walk
  // or its runs would be added twice.
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  extension_.resize(record_size_);
  for (uint64_t holder : records) {
    // Bounds the number from the list before it is multiplied: an MFT of 100 records takes holders
    // 0 to 99.
    if (holder >= mft_.size() / record_size_) {
      folder.damaged = true;
      continue;
    }
    if (mft_.read_at(holder * record_size_,
                     reinterpret_cast<char*>(extension_.data()),
                     record_size_) != record_size_) {
      folder.damaged = true;
      continue;
    }
    Record parsed;
    // The record must name this folder as its base, or the index attributes of another file would
    // be mixed in.
    if (parse_record(extension_.data(), record_size_, parsed) !=
            RecordState::kReadable ||
        parsed.base != folder.self) {
      folder.damaged = true;
      continue;
    }
    walk_record(extension_.data(), record_size_, false, folder);
  }
}

// A null volume or a missing allocation ends this without damage. An allocation with no usable
// block size, as when no root was found, is damage.
void FolderIndexReader::read_blocks(Folder& folder) {
  AttributeRuns& data = folder.allocation;
  if (!folder.has_allocation || !volume_) return;
  sort_runs(data);
  if (!data.sized || !valid_block_size(folder.block_size)) {
    folder.damaged = true;
    return;
  }
  if (folder.bitmap_non_resident) {
    AttributeRuns& b = folder.bitmap_data;
    sort_runs(b);
    if (!b.sized || b.data_size > kMaxListOrBitmap) {
      folder.damaged = true;
      folder.has_bitmap = false;
    } else {
      folder.bitmap.resize(static_cast<size_t>(b.data_size));
      if (!read_runs(*volume_, cluster_size_, b, 0,
                     reinterpret_cast<unsigned char*>(folder.bitmap.data()),
                     folder.bitmap.size())) {
        folder.damaged = true;
        folder.has_bitmap = false;
      }
    }
  }
  const uint32_t size = folder.block_size;
  // A block's VCN counts clusters, or 512-byte units when a block is
  // smaller than a cluster.
  const uint32_t vcn_unit = size < cluster_size_ ? 512 : cluster_size_;
  block_.resize(size);
  unsigned char* b = block_.data();
  IndexEntry entry;
  // The lambdas below read this by reference, so the loop must set it before each block. An entry
  // at 0x40 of block 1, with 4096-byte blocks, is reported at 4160.
  uint64_t offset = 0;
  auto take = [&](bool carved) {
    return [&, carved](const IndexEntry& e, size_t at) {
      IndexEntry out = e;
      out.carved = carved;
      out.place = IndexPlace::kBlock;
      out.offset = offset + at;
      hand_on(out);
    };
  };
  // Blocks up to the initialized size, and no more than the runs store on
  // the volume: a damaged size or a sparse run cannot make the loop longer
  // than the volume.
  uint64_t stored = 0;
  for (const Run& r : data.runs) {
    if (!r.sparse) {
      // With each length capped and the break below, the sum stays within twice the volume's
      // clusters and cannot wrap.
      stored += std::min<uint64_t>(r.length, volume_->size() / cluster_size_);
    }
    if (stored > volume_->size() / cluster_size_) break;
  }
  // The + 1 allows for a last block that the stored clusters fill only in part. Four stored
  // clusters of 4096 bytes and 16384 initialized bytes give min(4, 5) = 4 blocks of 4096.
  const uint64_t blocks =
      std::min(data.initialized_size / size, stored * cluster_size_ / size + 1);
  for (uint64_t i = 0; i < blocks; ++i) {
    offset = i * size;
    // Bits count from the lowest: a first byte of 0x0D, binary 1101, has blocks 0, 2 and 3 in use
    // and block 1 free. A block past the bitmap's end counts as free.
    const bool in_use =
        !folder.has_bitmap ||
        (i / 8 < folder.bitmap.size() &&
         (static_cast<unsigned char>(folder.bitmap[i / 8]) >> (i % 8) & 1));
    const bool live = in_use && folder.in_use;
    if (!read_runs(*volume_, cluster_size_, data, offset, b, size)) {
      if (in_use) ++counts_.damaged;
      continue;
    }
    // The block must also carry its own VCN, so that one belonging elsewhere is not taken. With
    // 1024-byte blocks in 4096-byte clusters the unit is 512, and block 1 at offset 1024 must
    // carry VCN 2. In a free block a mismatch is no damage.
    if (std::memcmp(b, "INDX", 4) != 0 || !apply_fixups(b, size) ||
        common::load_u64(b + 0x10) != offset / vcn_unit) {
      if (in_use) ++counts_.damaged;
      continue;
    }
    ++counts_.blocks;
    // Both stored values count from the index header at 0x18, so a stored 0x28 puts the first
    // entry at 0x40.
    const size_t first = kBlockHeader + common::load_u32(b + kBlockHeader);
    const size_t used = kBlockHeader + common::load_u32(b + kBlockHeader + 4);
    size_t carve_from = kBlockHeader + 16;
    if (live) {
      if (first >= kBlockHeader + 16 && first <= used && used <= size) {
        carve_from = walk_index_entries(b, first, used, entry, take(false));
        if (carve_from != used) ++counts_.damaged;
      } else {
        ++counts_.damaged;
      }
    }
    carve_index_entries(b, carve_from, size, folder.self, folder.in_use, entry,
                        take(true));
  }
}

void FolderIndexReader::read_folder(uint64_t entry, const unsigned char* record,
                                    const IndexEntrySink& each) {
  each_ = &each;
  ++counts_.folders;
  Folder folder;
  folder.self = {entry, common::load_u16(record + 0x10)};
  folder.in_use = common::load_u16(record + 0x16) & 0x0001;
  find_attributes(entry, record, folder);
  read_blocks(folder);
  // The record's slack: past the bytes it uses, to its end.
  const size_t used = common::load_u32(record + 0x18);
  // A used size before the first attribute or not short of the record's end gives no slack to
  // carve. With 1024-byte records and 0x1A8 in use, bytes 424 to 1023 are searched.
  if (used >= common::load_u16(record + 0x14) && used < record_size_) {
    IndexEntry e;
    carve_index_entries(record, used, record_size_, folder.self, folder.in_use,
                        e, [&](const IndexEntry& found, size_t at) {
                          IndexEntry out = found;
                          out.carved = true;
                          out.place = IndexPlace::kRecordSlack;
                          out.offset = at;
                          hand_on(out);
                        });
  }
  // Comes last because even a name carved from the slack can rule out a held DOS name.
  finish_folder();
  if (folder.damaged) ++counts_.damaged;
}

IndexCounts read_folder_indexes(
    ByteSource* volume, uint32_t cluster_size, ByteSource& mft,
    const MftLayout& layout,
    const std::function<void(uint64_t, const IndexEntry&)>& each) {
  FolderIndexReader reader(volume, cluster_size, mft, layout.record_size);
  const uint32_t size = layout.record_size;
  for_each_chunk<int>(
      mft, size, layout.slots, 1,
      [&](uint64_t first, ChunkBuffer& buffer, size_t count, int&) {
        Record record;
        for (size_t i = 0; i < count; ++i) {
          unsigned char* r = buffer.data() + i * size;
          // Only base records with the directory flag are parsed.
          if (!(common::load_u16(r + 0x16) & 0x0002) ||
              common::load_u64(r + 0x20) != 0) {
            continue;
          }
          // The flags and base reference could be tested before this call because fixups change
          // only the last two bytes of each sector, and both fields lie well before those.
          if (parse_record(r, size, record) != RecordState::kReadable) {
            continue;
          }
          const uint64_t folder = first + i;
          reader.read_folder(folder, r,
                             [&](const IndexEntry& e) { each(folder, e); });
        }
      },
      [](int&) {});
  return reader.counts();
}

}  // namespace trewint
