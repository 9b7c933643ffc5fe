/*
 * Turns a TestVolume into raw bytes: run lists are encoded as mapping pairs, wrapped in a
 * non-resident $DATA attribute and put in record 0, and the MFT is then cut up over the clusters
 * of its runs. build_volume and mft_bytes start from the same record 0 and following records, one
 * scattering them over an image, the other keeping them in one piece.
 */
#include "ntfs/testing/volume_builder.h"

#include <algorithm>

#include "common/testing/little_endian.h"
#include "evidence/testing/disk_builder.h"
#include "ntfs/testing/record_builder.h"

namespace trewint::testing {

using common::testing::put_u16;
using common::testing::put_u32;
using common::testing::put_u64;

std::string encode_runs(const std::vector<Run>& runs) {
  std::string out;
  int64_t previous = 0;
  // Low byte first, stopping once the rest is only sign: 200 takes two bytes, C8 00, because C8
  // alone would read back as -56.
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
    // A sparse run gets no step, and `previous` stays at the last run that has a place: LCN 100, a
    // sparse run, then LCN 90 give steps of 100 and -10.
    if (!r.sparse) {
      step = bytes_of(static_cast<int64_t>(r.lcn) - previous);
      previous = static_cast<int64_t>(r.lcn);
    }
    // The low half counts the length bytes, the high half the step bytes: 2 clusters at LCN 4
    // become 11 02 04.
    out += static_cast<char>(length.size() | step.size() << 4);
    out += length + step;
  }
  out += '\0';
  return out;
}

std::string non_resident_attribute(uint32_t type, uint64_t first_vcn,
                                   uint64_t last_vcn, uint64_t size,
                                   const std::string& pairs,
                                   const std::u16string& name) {
  const size_t runs = (64 + 2 * name.size() + 7) & ~size_t{7};
  std::string a(runs + ((pairs.size() + 7) & ~size_t{7}), '\0');
  put_u32(a, 0, type);
  put_u32(a, 4, static_cast<uint32_t>(a.size()));
  a[8] = 1;
  a[9] = static_cast<char>(name.size());
  put_u16(a, 10, 64);
  put_u64(a, 16, first_vcn);
  put_u64(a, 24, last_vcn);
  put_u16(a, 32, static_cast<uint16_t>(runs));
  put_u64(a, 40, size);
  put_u64(a, 48, size);
  put_u64(a, 56, size);
  for (size_t i = 0; i < name.size(); ++i) put_u16(a, 64 + 2 * i, name[i]);
  a.replace(runs, pairs.size(), pairs);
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
  // The last VCN is inclusive, so 2 clusters give 1; with no clusters it is set to 0, since the
  // subtraction would wrap.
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
  // Cuts off records beyond what the runs hold and pads with zeros up to it; `data_size` can then
  // only shorten the result.
  mft.resize(run_clusters(v.runs) * v.cluster_size, '\0');
  if (v.data_size && v.data_size < mft.size()) mft.resize(v.data_size);
  return mft;
}

std::string build_volume(const TestVolume& v) {
  const uint32_t per_cluster = v.cluster_size / 512;
  std::string image(v.clusters * v.cluster_size, '\0');
  // A record smaller than a cluster is given as a negated power of two: 1024 bytes in 4096-byte
  // clusters is -10. Both sizes must be powers of two for this to hold. Sectors per cluster above
  // 128 are written in a like way below: 256 sectors become 256 - 8 = 248.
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
  // `at` advances over sparse runs too, so that later runs get the bytes belonging to their VCNs;
  // a sparse run's share is not written to the image.
  for (const Run& r : v.runs) {
    const uint64_t bytes = r.length * v.cluster_size;
    if (at < mft.size() && !r.sparse) {
      place(image, r.lcn * v.cluster_size, mft.substr(at, bytes));
    }
    at += bytes;
  }
  return image;
}

}  // namespace trewint::testing
