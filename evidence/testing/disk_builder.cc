#include "evidence/testing/disk_builder.h"

#include <algorithm>

#include "common/testing/little_endian.h"

namespace trewint::testing {

using common::testing::put_u32;
using common::testing::put_u64;

std::string mbr(const std::vector<TestPartition>& primary) {
  std::string s(512, '\0');
  for (size_t i = 0; i < primary.size() && i < 4; ++i) {
    const size_t e = 446 + 16 * i;
    s[e + 4] = static_cast<char>(primary[i].type);
    put_u32(s, e + 8, static_cast<uint32_t>(primary[i].start));
    put_u32(s, e + 12, static_cast<uint32_t>(primary[i].count));
  }
  s[510] = '\x55';
  s[511] = '\xAA';
  return s;
}

std::string gpt(uint32_t sector, const std::vector<TestPartition>& parts,
                uint32_t entries) {
  std::string disk = mbr({{1, 0xFFFFFFFF, 0xEE}});
  disk.resize(sector, '\0');
  std::string h(sector, '\0');
  h.replace(0, 8, "EFI PART");
  put_u64(h, 0x48, 2);
  put_u32(h, 0x50, entries);
  put_u32(h, 0x54, 128);
  disk += h;
  std::string table(std::max<size_t>(entries * 128, sector), '\0');
  for (size_t i = 0; i < parts.size() && i < entries; ++i) {
    const size_t e = 128 * i;
    table[e] = 1;  // any type that is not all zero
    put_u64(table, e + 0x20, parts[i].start);
    put_u64(table, e + 0x28, parts[i].start + parts[i].count - 1);
  }
  return disk + table;
}

void place(std::string& disk, uint64_t at, const std::string& bytes) {
  if (disk.size() < at + bytes.size()) disk.resize(at + bytes.size(), '\0');
  disk.replace(at, bytes.size(), bytes);
}

}  // namespace trewint::testing
