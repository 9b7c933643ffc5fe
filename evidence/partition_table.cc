/*
 * Finds a disk's partitions in its MBR, the chain of extended partitions and its GPT, and returns
 * them as byte ranges in order of start. read_partitions passes one Collector through the MBR and
 * then the GPT; it cuts ranges to the disk and drops repeated starts. A structure that is absent
 * or fails its checks ends its own pass without an error, and only GPT trouble is told through
 * `note`. MBR sector numbers count 512 bytes, while the GPT is looked for with sectors of 512 and
 * then 4096.
 */
#include "evidence/partition_table.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "common/little_endian.h"

namespace trewint {
namespace {

constexpr uint64_t kMbrSector = 512;
constexpr int kMaxLogical = 128;
// In bytes, not entries: it allows 32768 entries of 128 bytes and bounds what a header can make
// read_exact allocate.
constexpr uint64_t kMaxGptEntries = 4u << 20;

// `size` bytes at `offset`, or false when the disk holds fewer.
bool read_exact(ByteSource& disk, uint64_t offset, size_t size,
                std::vector<unsigned char>& out) {
  out.resize(size);
  // Subtracting after the first test avoids offset + size, which could wrap.
  if (offset > disk.size() || size > disk.size() - offset) return false;
  return disk.read_at(offset, reinterpret_cast<char*>(out.data()), size) ==
         size;
}

// Needs at least 512 bytes; callers test read_exact first.
bool has_boot_signature(const std::vector<unsigned char>& s) {
  return s[510] == 0x55 && s[511] == 0xAA;
}

bool is_extended(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

class Collector {
 public:
  explicit Collector(uint64_t disk_size) : disk_size_(disk_size) {}

  // Sectors [first, first + count) of `sector` bytes.
  void add(uint64_t first, uint64_t count, uint64_t sector) {
    // Comparing in sectors keeps first * sector from overflowing and `start` within the disk, so
    // `room` cannot wrap.
    if (count == 0 || first > disk_size_ / sector) return;
    const uint64_t start = first * sector;
    const uint64_t room = disk_size_ - start;
    // On a disk of 1000 sectors of 512 bytes, 200 sectors from 900 leave room for 100, so the size
    // is cut to 51200 bytes. Dividing `room` avoids an overflow in count * sector.
    const uint64_t size = count > room / sector ? room : count * sector;
    if (size == 0) return;
    found_.push_back({start, size});
  }

  std::vector<Partition> finish() {
    std::sort(found_.begin(), found_.end(),
              [](const Partition& a, const Partition& b) {
                // Of ranges with the same start the longest sorts first, and it is the one the
                // loop below keeps. Ranges that overlap from different starts all stay.
                return a.start < b.start ||
                       (a.start == b.start && a.size > b.size);
              });
    std::vector<Partition> out;
    for (const Partition& p : found_) {
      if (out.empty() || out.back().start != p.start) out.push_back(p);
    }
    return out;
  }

 private:
  uint64_t disk_size_;
  std::vector<Partition> found_;
};

void read_extended(ByteSource& disk, uint64_t first, Collector& out) {
  std::vector<unsigned char> s;
  std::set<uint64_t> seen;
  uint64_t at = first;
  // `seen` ends a chain that links back to itself, and kMaxLogical ends one that is merely long.
  for (int i = 0; i < kMaxLogical && seen.insert(at).second; ++i) {
    if (at > disk.size() / kMbrSector ||
        !read_exact(disk, at * kMbrSector, 512, s) || !has_boot_signature(s)) {
      return;
    }
    // The first two 16-byte entries of the table at byte 446: the logical partition and the link
    // to the next table. In each, the type is at 4, the first sector at 8 and the count at 12.
    const unsigned char* logical = s.data() + 446;
    const unsigned char* link = logical + 16;
    if (logical[4] != 0) {
      out.add(at + common::load_u32(logical + 8),
              common::load_u32(logical + 12), kMbrSector);
    }
    if (link[4] == 0 || common::load_u32(link + 8) == 0) return;
    // Links count from the start of the extended partition, but a logical partition counts from
    // the sector that describes it. With `first` 2048 and a link of 4096 the next table is at
    // 6144, and a partition at 2048 in it starts at 8192.
    at = first + common::load_u32(link + 8);
  }
}

void read_mbr(ByteSource& disk, Collector& out) {
  std::vector<unsigned char> s;
  if (!read_exact(disk, 0, 512, s) || !has_boot_signature(s)) return;
  for (int i = 0; i < 4; ++i) {
    const unsigned char* e = s.data() + 446 + 16 * i;
    const uint8_t type = e[4];
    // Type 0xEE only marks a disk as GPT; read_gpt finds the real partitions.
    if (type == 0 || type == 0xEE) continue;
    if (is_extended(type)) {
      read_extended(disk, common::load_u32(e + 8), out);
    } else {
      out.add(common::load_u32(e + 8), common::load_u32(e + 12), kMbrSector);
    }
  }
}

// A GPT header at byte `at` for sectors of `sector` bytes, and its
// entries, when both pass their CRC-32 checks and the header names `at` as
// its own place.
bool read_gpt_at(ByteSource& disk, uint64_t at, uint64_t sector,
                 std::vector<unsigned char>& entries, uint64_t& count,
                 uint64_t& entry_size) {
  std::vector<unsigned char> h;
  if (!read_exact(disk, at, 512, h) ||
      std::memcmp(h.data(), "EFI PART", 8) != 0) {
    return false;
  }
  const uint32_t header_size = common::load_u32(h.data() + 0x0C);
  // 92 bytes reach just past the last field used, the entries' CRC at 0x58; 512 is what was read.
  if (header_size < 92 || header_size > 512) return false;
  std::vector<unsigned char> zeroed(h.begin(), h.begin() + header_size);
  // The header's CRC is computed with its own field set to zero.
  std::memset(zeroed.data() + 0x10, 0, 4);
  if (crc32(0, zeroed.data(), header_size) !=
          common::load_u32(h.data() + 0x10) ||
      common::load_u64(h.data() + 0x18) != at / sector) {
    return false;
  }
  const uint64_t first = common::load_u64(h.data() + 0x48);
  count = common::load_u32(h.data() + 0x50);
  entry_size = common::load_u32(h.data() + 0x54);
  // Entries of at least 128 bytes let read_gpt read fields up to byte 48, and the bound on `count`
  // comes before count * entry_size is formed.
  if (entry_size < 128 || entry_size > 4096 || entry_size % 8 != 0 ||
      count == 0 || count > kMaxGptEntries / entry_size ||
      first > disk.size() / sector ||
      !read_exact(disk, first * sector, static_cast<size_t>(count * entry_size),
                  entries)) {
    return false;
  }
  return crc32(0, entries.data(), static_cast<uInt>(entries.size())) ==
         common::load_u32(h.data() + 0x58);
}

void read_gpt(ByteSource& disk, Collector& out, std::string* note) {
  std::vector<unsigned char> h;
  for (uint64_t sector : {512u, 4096u}) {
    if (!read_exact(disk, sector, 512, h) ||
        std::memcmp(h.data(), "EFI PART", 8) != 0) {
      continue;
    }
    // The primary header and its entries, or else the backup header in the
    // disk's last sector and its own entries.
    std::vector<unsigned char> entries;
    uint64_t count = 0, entry_size = 0;
    // Start of the last whole sector: 1000000 bytes hold 1953 sectors of 512, which gives 999424.
    const uint64_t last = disk.size() / sector * sector - sector;
    if (!read_gpt_at(disk, sector, sector, entries, count, entry_size)) {
      if (disk.size() / sector < 3 ||
          !read_gpt_at(disk, last, sector, entries, count, entry_size)) {
        if (note) {
          *note = "the GPT header at byte " + std::to_string(sector) +
                  " and its backup at byte " + std::to_string(last) +
                  " fail their CRC-32 checks; its partitions are not read";
        }
        // The signature has settled the sector size, so 4096 is not tried after a failure at 512.
        return;
      }
      if (note) {
        *note = "the GPT header at byte " + std::to_string(sector) +
                " or its entries fail their CRC-32 check; the partitions "
                "are read from the backup header at byte " +
                std::to_string(last);
      }
    }
    static const unsigned char kUnused[16] = {};
    for (uint64_t i = 0; i < count; ++i) {
      const unsigned char* e = entries.data() + i * entry_size;
      // An all-zero type GUID marks an unused entry.
      if (std::memcmp(e, kUnused, 16) == 0) continue;
      const uint64_t lo = common::load_u64(e + 0x20);
      const uint64_t hi = common::load_u64(e + 0x28);
      if (hi < lo) continue;
      // The last sector is inclusive: 2048 to 4095 is 2048 sectors.
      out.add(lo, hi - lo + 1, sector);
    }
    return;
  }
}

}  // namespace

std::vector<Partition> read_partitions(ByteSource& disk, std::string* note) {
  Collector out(disk.size());
  read_mbr(disk, out);
  read_gpt(disk, out, note);
  return out.finish();
}

}  // namespace trewint
