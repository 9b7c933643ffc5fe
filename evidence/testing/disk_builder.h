// Test-only: disks written byte by byte: MBR and GPT partition tables, and
// whatever bytes a test places at chosen offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trewint::testing {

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
