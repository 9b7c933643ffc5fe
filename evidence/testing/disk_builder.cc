/*
 * Builds disk images as strings with the on-disk fields at fixed offsets, numbers in little-endian
 * order. gpt() lays a protective MBR, the header and the entries one after another and has
 * seal_gpt() fill in the checksums. After a change to the header or an entry the CRCs are stale
 * until seal_gpt() runs again. add_gpt_backup() works from the primary as it stands and needs the
 * disk at its final size.
 */
#include "evidence/testing/disk_builder.h"

#include <zlib.h>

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
  // The MBR fills 512 bytes, but the header belongs at byte `sector`, so 4096-byte sectors need
  // padding.
  disk.resize(sector, '\0');
  std::string h(sector, '\0');
  h.replace(0, 8, "EFI PART");
  put_u32(h, 0x08, 0x00010000);
  put_u32(h, 0x0C, 92);
  put_u64(h, 0x18, 1);
  put_u64(h, 0x48, 2);
  put_u32(h, 0x50, entries);
  put_u32(h, 0x54, 128);
  disk += h;
  std::string table(std::max<size_t>(entries * 128, sector), '\0');
  for (size_t i = 0; i < parts.size() && i < entries; ++i) {
    const size_t e = 128 * i;
    table[e] = 1;  // any type that is not all zero
    put_u64(table, e + 0x20, parts[i].start);
    // The last sector is inclusive: start 34 and count 100 give 133.
    put_u64(table, e + 0x28, parts[i].start + parts[i].count - 1);
  }
  disk += table;
  seal_gpt(disk, sector);
  return disk;
}

namespace {

uint64_t get_u64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

uint32_t crc_of(const std::string& s, size_t at, size_t size) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data() + at),
            static_cast<uInt>(size)));
}

}  // namespace

void seal_gpt(std::string& disk, uint32_t sector) {
  const size_t h = sector;
  const uint64_t first = get_u64(disk, h + 0x48);
  // Reads 8 bytes and keeps the low 4; the upper 4 are the entry size at 0x54.
  const uint64_t count = get_u64(disk, h + 0x50) & 0xFFFFFFFF;
  const uint64_t entry_size = get_u64(disk, h + 0x54) & 0xFFFFFFFF;
  const uint64_t bytes = count * entry_size;
  if (first * sector + bytes <= disk.size()) {
    put_u32(disk, h + 0x58, crc_of(disk, first * sector, bytes));
  }
  // The header's CRC is taken with its own field zero and covers the entries' CRC at 0x58, so it
  // comes last.
  put_u32(disk, h + 0x10, 0);
  put_u32(disk, h + 0x10, crc_of(disk, h, 92));
}

void add_gpt_backup(std::string& disk, uint32_t sector) {
  const uint64_t first = get_u64(disk, sector + 0x48);
  const uint64_t count = get_u64(disk, sector + 0x50) & 0xFFFFFFFF;
  const uint64_t bytes = count * 128;
  const uint64_t last = disk.size() / sector - 1;
  // Rounded up to whole sectors: 128 entries take 16384 / 512 = 32, so with last = 4095 the table
  // starts at 4063.
  const uint64_t table = last - (bytes + sector - 1) / sector;
  place(disk, table * sector, disk.substr(first * sector, bytes));
  std::string h = disk.substr(sector, sector);
  put_u64(h, 0x18, last);
  put_u64(h, 0x20, 1);
  put_u64(h, 0x48, table);
  put_u32(h, 0x58, crc_of(disk, table * sector, bytes));
  put_u32(h, 0x10, 0);
  put_u32(h, 0x10, crc_of(h, 0, 92));
  place(disk, last * sector, h);
}

void place(std::string& disk, uint64_t at, const std::string& bytes) {
  if (disk.size() < at + bytes.size()) disk.resize(at + bytes.size(), '\0');
  disk.replace(at, bytes.size(), bytes);
}

}  // namespace trewint::testing
