// Test-only: NTFS volumes written byte by byte: a boot sector, record 0
// with the run list of its $DATA, and the MFT's bytes laid out on the
// clusters its runs name.  Disks around them: evidence/testing/disk_builder.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/run_list.h"

namespace trewint::testing {

// Mapping pairs for `runs` (each step taken from the previous run's LCN),
// ended by a zero byte.
std::string encode_runs(const std::vector<Run>& runs);

// Clusters that `runs` hold, sparse ones included.
uint64_t run_clusters(const std::vector<Run>& runs);

// A non-resident attribute of `type` named `name` (unnamed by default)
// covering VCNs [first_vcn, last_vcn] with data size `size` and mapping
// pairs `pairs`.
std::string non_resident_attribute(uint32_t type, uint64_t first_vcn,
                                   uint64_t last_vcn, uint64_t size,
                                   const std::string& pairs,
                                   const std::u16string& name = u"");

// An NTFS boot sector; `sectors_per_cluster` and `clusters_per_record`
// are the raw bytes at 0x0D and 0x40.
std::string boot_sector(uint16_t sector_size, uint8_t sectors_per_cluster,
                        uint64_t sectors, uint64_t mft_cluster,
                        int8_t clusters_per_record);

struct TestVolume {
  TestVolume() { runs.push_back(Run{0, 4, 2, false}); }
  uint32_t cluster_size = 4096;
  uint32_t record_size = 1024;
  uint64_t clusters = 64;
  std::vector<Run> runs;  // where the MFT lies; 2 clusters at 4 at first
  // The MFT's records after record 0 (slot 1 on), as on disk.
  std::string records;
  // Record 0's data size; 0: the runs' bytes.
  uint64_t data_size = 0;
  // Replaces the encoded runs in record 0 when not empty.
  std::string pairs;
  // Where record 0 is read from; ~0: the first run's LCN.
  uint64_t mft_cluster = ~uint64_t{0};
  // Replaces mft_record_zero(v) when not empty.
  std::string record_zero;
};

// Record 0 ($MFT, in use, with the $DATA of `v`).
std::string mft_record_zero(const TestVolume& v);

// The volume: boot sector (512-byte sectors), and record 0 followed by
// `v.records` (then zeros) laid on the clusters of `v.runs` in VCN order.
std::string build_volume(const TestVolume& v);

// The MFT's bytes as read through the runs: what build_volume laid out.
std::string mft_bytes(const TestVolume& v);

}  // namespace trewint::testing
