// Test-only: NTFS volumes and disks written byte by byte: a boot sector,
// record 0 with the run list of its $DATA, the MFT's bytes laid out on the
// clusters its runs name, and MBR or GPT partition tables around volumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trewint/run_list.h"

namespace trewint::testing {

// Mapping pairs for `runs` (each step taken from the previous run's LCN),
// ended by a zero byte.
std::string encode_runs(const std::vector<Run>& runs);

// Clusters that `runs` hold, sparse ones included.
uint64_t run_clusters(const std::vector<Run>& runs);

// A non-resident unnamed attribute of `type` covering VCNs [first_vcn,
// last_vcn] with data size `size` and mapping pairs `pairs`.
std::string non_resident_attribute(uint32_t type, uint64_t first_vcn,
                                   uint64_t last_vcn, uint64_t size,
                                   const std::string& pairs);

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

struct TestPartition {
  uint64_t start;  // sectors
  uint64_t count;  // sectors
  uint8_t type = 0x07;
};

// A 512-byte MBR with up to four primary entries.
std::string mbr(const std::vector<TestPartition>& primary);

// A GPT disk image header and entries for sectors of `sector` bytes: a
// protective MBR, the header at LBA 1, `entries` 128-byte entries at LBA 2,
// sealed (seal_gpt); no backup.
std::string gpt(uint32_t sector, const std::vector<TestPartition>& parts,
                uint32_t entries = 128);

// Writes the CRC-32s of the GPT header at byte `sector` of `disk` and of
// the entries it names, as they now stand.
void seal_gpt(std::string& disk, uint32_t sector);

// Writes the GPT's backup in the last sectors of `disk` (its size as it
// stands): the entries of the primary header, then in the last sector a
// backup header naming them, each sealed.
void add_gpt_backup(std::string& disk, uint32_t sector);

// `disk` with `bytes` written at byte `at` (grown as needed).
void place(std::string& disk, uint64_t at, const std::string& bytes);

}  // namespace trewint::testing
