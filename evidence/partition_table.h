// The partition tables of a disk: MBR (the four primary entries and the
// chain of extended boot records) and GPT (with 512- or 4096-byte
// sectors).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evidence/byte_source.h"

namespace trewint {

struct Partition {
  uint64_t start = 0;  // byte of the disk
  uint64_t size = 0;   // bytes, cut to the disk's end
  bool operator==(const Partition&) const = default;
};

// Every partition the disk's MBR and GPT give, ordered by start, each start
// once; empty when there is neither.  MBR sectors count 512 bytes; a GPT
// header is looked for at byte 512 and then at 4096.  The GPT header and
// its entry array must pass their CRC-32 checks (and the header name its
// own sector); when either fails, the backup header in the disk's last
// sector is read in their place, and `note` (when given) says so, or says
// that neither holds and the GPT is not read.  Entries that start past the
// disk's end or have no sectors are left out.  Reads at most the MBR, 128
// extended boot records, two GPT headers and 4 MiB of entries each.
std::vector<Partition> read_partitions(ByteSource& disk,
                                       std::string* note = nullptr);

}  // namespace trewint
