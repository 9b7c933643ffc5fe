#include "ntfs/index_entry.h"

#include "common/little_endian.h"

namespace trewint {
namespace {

constexpr size_t kEntryHeader = 16;
constexpr size_t kFileNameHeader = 66;
constexpr uint16_t kLastEntry = 0x0002;

bool valid_name(const unsigned char* p, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    const uint16_t c = common::load_u16(p + 2 * i);
    if (c == 0 || c == '/') return false;
    if (c >= 0xDC00 && c <= 0xDFFF) return false;  // a low surrogate alone
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == units) return false;
      const uint16_t low = common::load_u16(p + 2 * i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

size_t read_index_entry(const unsigned char* bytes, size_t at, size_t end,
                        IndexEntry& entry) {
  if (at > end || end - at < kEntryHeader + kFileNameHeader) return 0;
  const unsigned char* e = bytes + at;
  const size_t length = common::load_u16(e + 8);
  const size_t key_length = common::load_u16(e + 10);
  const unsigned char* v = e + kEntryHeader;
  const size_t name_bytes = kFileNameHeader + 2 * size_t{v[64]};
  if (length % 8 != 0 || key_length < name_bytes ||
      kEntryHeader + key_length > length ||
      kEntryHeader + name_bytes > end - at) {
    return 0;
  }
  entry.file = split_reference(common::load_u64(e));
  entry.name.parent = split_reference(common::load_u64(v));
  for (int i = 0; i < 4; ++i) {
    entry.name.times[i] = common::load_u64(v + 8 + 8 * i);
  }
  entry.allocated_size = common::load_u64(v + 0x28);
  entry.data_size = common::load_u64(v + 0x30);
  entry.attributes = common::load_u32(v + 0x38);
  entry.name.length = v[64];
  entry.name.name_space = v[65];
  entry.name.name = v + kFileNameHeader;
  return length;
}

size_t walk_index_entries(const unsigned char* bytes, size_t at, size_t end,
                          IndexEntry& entry, const EachIndexEntry& each) {
  while (at <= end && end - at >= kEntryHeader) {
    if (common::load_u16(bytes + at + 12) & kLastEntry) return end;
    const size_t length = read_index_entry(bytes, at, end, entry);
    if (length == 0 || length > end - at) return at;
    each(entry, at);
    at += length;
  }
  return at;
}

bool plausible_file_name(const IndexEntry& entry, FileReference folder,
                         bool folder_in_use) {
  const FileReference parent = entry.name.parent;
  const bool freed_sequence =
      !folder_in_use &&
      sequence_after_freeing(parent.sequence) == folder.sequence;
  if (parent.entry != folder.entry ||
      (parent.sequence != folder.sequence && !freed_sequence)) {
    return false;
  }
  if (entry.name.name_space > kWin32AndDosName || entry.name.length == 0) {
    return false;
  }
  for (uint64_t t : entry.name.times) {
    if (t >= kLatestPlausibleTime) return false;
  }
  return valid_name(entry.name.name, entry.name.length);
}

size_t carve_index_entries(const unsigned char* bytes, size_t at, size_t end,
                           FileReference folder, bool folder_in_use,
                           IndexEntry& entry, const EachIndexEntry& each) {
  size_t found = 0;
  at = (at + 7) & ~size_t{7};
  while (at < end && end - at >= kEntryHeader + kFileNameHeader) {
    if (read_index_entry(bytes, at, end, entry) != 0 &&
        plausible_file_name(entry, folder, folder_in_use)) {
      each(entry, at);
      ++found;
      at += kEntryHeader + kFileNameHeader + 2 * size_t{entry.name.length};
      at = (at + 7) & ~size_t{7};
    } else {
      at += 8;
    }
  }
  return found;
}

}  // namespace trewint
