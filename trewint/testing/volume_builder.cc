#include "trewint/testing/volume_builder.h"

#include <zlib.h>

#include <algorithm>

#include "trewint/testing/record_builder.h"

namespace trewint::testing {

std::string encode_runs(const std::vector<Run>& runs) {
  std::string out;
  int64_t previous = 0;
  auto bytes_of = [](int64_t v) {
    std::string b;
    do {
      b += static_cast<char>(v & 0xFF);
      v >>= 8;
    } while (
        !((v == 0 && !(b.back() & 0x80)) || (v == -1 && (b.back() & 0x80))));
    return b;
  };
  for (const Run& r : runs) {
    const std::string length = bytes_of(static_cast<int64_t>(r.length));
    std::string step;
    if (!r.sparse) {
      step = bytes_of(static_cast<int64_t>(r.lcn) - previous);
      previous = static_cast<int64_t>(r.lcn);
    }
    out += static_cast<char>(length.size() | step.size() << 4);
    out += length + step;
  }
  out += '\0';
  return out;
}

std::string non_resident_attribute(uint32_t type, uint64_t first_vcn,
                                   uint64_t last_vcn, uint64_t size,
                                   const std::string& pairs) {
  std::string a(64 + ((pairs.size() + 7) & ~size_t{7}), '\0');
  put_u32(a, 0, type);
  put_u32(a, 4, static_cast<uint32_t>(a.size()));
  a[8] = 1;
  put_u16(a, 10, 64);
  put_u64(a, 16, first_vcn);
  put_u64(a, 24, last_vcn);
  put_u16(a, 32, 64);
  put_u64(a, 40, size);
  put_u64(a, 48, size);
  put_u64(a, 56, size);
  a.replace(64, pairs.size(), pairs);
  return a;
}

std::string boot_sector(uint16_t sector_size, uint8_t sectors_per_cluster,
                        uint64_t sectors, uint64_t mft_cluster,
                        int8_t clusters_per_record) {
  std::string b(512, '\0');
  b.replace(0, 11, "\xEB\x52\x90NTFS    ");
  put_u16(b, 0x0B, sector_size);
  b[0x0D] = static_cast<char>(sectors_per_cluster);
  put_u64(b, 0x28, sectors);
  put_u64(b, 0x30, mft_cluster);
  put_u64(b, 0x38, 1);
  b[0x40] = static_cast<char>(clusters_per_record);
  b[510] = '\x55';
  b[511] = '\xAA';
  return b;
}

uint64_t run_clusters(const std::vector<Run>& runs) {
  uint64_t n = 0;
  for (const Run& r : runs) n += r.length;
  return n;
}

std::string mft_record_zero(const TestVolume& v) {
  const uint64_t clusters = run_clusters(v.runs);
  const uint64_t size = v.data_size ? v.data_size : clusters * v.cluster_size;
  return RecordBuilder(v.record_size)
      .standard_information({1, 1, 1, 1})
      .file_name({5, 5}, u"$MFT", kWin32AndDosName)
      .attribute(non_resident_attribute(
          0x80, 0, clusters ? clusters - 1 : 0, size,
          v.pairs.empty() ? encode_runs(v.runs) : v.pairs))
      .build();
}

namespace {

std::string record_zero_of(const TestVolume& v) {
  return v.record_zero.empty() ? mft_record_zero(v) : v.record_zero;
}

}  // namespace

std::string mft_bytes(const TestVolume& v) {
  std::string mft = record_zero_of(v) + v.records;
  mft.resize(run_clusters(v.runs) * v.cluster_size, '\0');
  if (v.data_size && v.data_size < mft.size()) mft.resize(v.data_size);
  return mft;
}

std::string build_volume(const TestVolume& v) {
  const uint32_t per_cluster = v.cluster_size / 512;
  std::string image(v.clusters * v.cluster_size, '\0');
  const int8_t per_record =
      v.record_size >= v.cluster_size
          ? static_cast<int8_t>(v.record_size / v.cluster_size)
          : static_cast<int8_t>(-__builtin_ctz(v.record_size));
  place(image, 0,
        boot_sector(
            512,
            per_cluster <= 128
                ? static_cast<uint8_t>(per_cluster)
                : static_cast<uint8_t>(256 - __builtin_ctz(per_cluster)),
            v.clusters * per_cluster,
            v.mft_cluster != ~uint64_t{0} ? v.mft_cluster : v.runs.front().lcn,
            per_record));
  std::string mft = record_zero_of(v) + v.records;
  uint64_t at = 0;
  for (const Run& r : v.runs) {
    const uint64_t bytes = r.length * v.cluster_size;
    if (at < mft.size() && !r.sparse) {
      place(image, r.lcn * v.cluster_size, mft.substr(at, bytes));
    }
    at += bytes;
  }
  return image;
}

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
  const uint64_t count = get_u64(disk, h + 0x50) & 0xFFFFFFFF;
  const uint64_t entry_size = get_u64(disk, h + 0x54) & 0xFFFFFFFF;
  const uint64_t bytes = count * entry_size;
  if (first * sector + bytes <= disk.size()) {
    put_u32(disk, h + 0x58, crc_of(disk, first * sector, bytes));
  }
  put_u32(disk, h + 0x10, 0);
  put_u32(disk, h + 0x10, crc_of(disk, h, 92));
}

void add_gpt_backup(std::string& disk, uint32_t sector) {
  const uint64_t first = get_u64(disk, sector + 0x48);
  const uint64_t count = get_u64(disk, sector + 0x50) & 0xFFFFFFFF;
  const uint64_t bytes = count * 128;
  const uint64_t last = disk.size() / sector - 1;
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
