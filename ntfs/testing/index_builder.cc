/*
 * Lays out the parts of a file-name index as raw bytes for tests. Entries are made first and
 * handed over as one string, which the block and root functions close with the last entry before
 * they fill in the sizes. A block carries fixups like a record does, while a root value is wrapped
 * as a resident attribute.
 */
#include "ntfs/testing/index_builder.h"

#include "common/testing/little_endian.h"

namespace trewint::testing {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;
using common::testing::put_u64;

}  // namespace

std::string index_entry(const EntrySpec& spec) {
  std::string fn(66, '\0');
  put_u64(fn, 0, raw_reference(spec.parent));
  for (size_t i = 0; i < 4; ++i) put_u64(fn, 8 + 8 * i, spec.times[i]);
  put_u64(fn, 0x28, align8(spec.size));
  put_u64(fn, 0x30, spec.size);
  put_u32(fn, 0x38, 0x20);  // archive
  fn[64] = static_cast<char>(spec.name.size());
  fn[65] = static_cast<char>(spec.name_space);
  fn += utf16le(spec.name);
  // The entry is padded to 8 bytes but the key length is not: the name a.txt gives a key of 76
  // bytes and an entry of 96.
  std::string e(align8(16 + fn.size()), '\0');
  put_u64(e, 0, raw_reference(spec.file));
  put_u16(e, 8, static_cast<uint16_t>(e.size()));
  put_u16(e, 10, static_cast<uint16_t>(fn.size()));
  e.replace(16, fn.size(), fn);
  return e;
}

std::string last_index_entry() {
  std::string e(16, '\0');
  put_u16(e, 8, 16);
  put_u16(e, 12, 2);
  return e;
}

std::string index_block(uint64_t vcn, const std::string& entries,
                        const std::string& slack, uint32_t size) {
  std::string b(size, '\0');
  b.replace(0, 4, "INDX");
  const size_t count = size / 512 + 1;
  put_u16(b, 4, 0x28);
  put_u16(b, 6, static_cast<uint16_t>(count));
  put_u64(b, 0x10, vcn);
  // 4096 bytes are 8 sectors, so the 9 slots from 0x28 end at 58 and the entries start at 64. The
  // offsets below count from 0x18, which makes that 40.
  const size_t first = align8(0x28 + 2 * count);
  const std::string used = entries + last_index_entry();
  put_u32(b, 0x18, static_cast<uint32_t>(first - 0x18));
  put_u32(b, 0x1C, static_cast<uint32_t>(first + used.size() - 0x18));
  put_u32(b, 0x20, static_cast<uint32_t>(size - 0x18));
  b.replace(first, used.size(), used);
  b.replace(first + used.size(), slack.size(), slack);
  // Entries or slack that overran the block are cut off here without an error. This has to come
  // before protect, which goes by the string's size.
  b.resize(size);
  protect(b, 0x0707);
  return b;
}

std::string index_root_value(uint32_t block_size, const std::string& entries) {
  const std::string used = entries + last_index_entry();
  std::string v(0x20, '\0');
  put_u32(v, 0, 0x30);
  put_u32(v, 4, 1);  // collated as file names
  put_u32(v, 8, block_size);
  v[12] = 1;
  // Counted from 0x10, so the entries start at 0x20.
  put_u32(v, 0x10, 0x10);
  put_u32(v, 0x14, static_cast<uint32_t>(0x10 + used.size()));
  put_u32(v, 0x18, static_cast<uint32_t>(0x10 + used.size()));
  return v + used;
}

std::string index_root(uint32_t block_size, const std::string& entries) {
  return resident_attribute(0x90, u"$I30",
                            index_root_value(block_size, entries));
}

std::string named_non_resident(uint32_t type, const std::u16string& name,
                               uint64_t first_vcn, uint64_t last_vcn,
                               uint64_t size, const std::string& pairs) {
  const size_t name_offset = 64;
  // The pairs start on a multiple of 8: 64 + 8 = 72 for $I30.
  const size_t pairs_offset = align8(name_offset + 2 * name.size());
  std::string a(align8(pairs_offset + pairs.size()), '\0');
  put_u32(a, 0, type);
  put_u32(a, 4, static_cast<uint32_t>(a.size()));
  a[8] = 1;
  a[9] = static_cast<char>(name.size());
  put_u16(a, 10, static_cast<uint16_t>(name_offset));
  put_u64(a, 16, first_vcn);
  put_u64(a, 24, last_vcn);
  put_u16(a, 32, static_cast<uint16_t>(pairs_offset));
  put_u64(a, 40, align8(size));
  put_u64(a, 48, size);
  put_u64(a, 56, size);
  a.replace(name_offset, 2 * name.size(), utf16le(name));
  a.replace(pairs_offset, pairs.size(), pairs);
  return a;
}

}  // namespace trewint::testing
