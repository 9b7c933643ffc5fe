// The MFT of an NTFS volume, read where it lies: record 0 found through
// the boot sector, the runs of its unnamed $DATA (with those kept in
// extension records named by its $ATTRIBUTE_LIST), and a ByteSource that
// reads the MFT's bytes through those runs in large pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/boot_sector.h"
#include "ntfs/mft_file.h"
#include "ntfs/run_list.h"

namespace trewint {

// Where the MFT's data lies on its volume.
struct MftRuns {
  std::vector<Run> runs;          // by VCN, from 0, none sparse
  uint64_t data_size = 0;         // bytes of the MFT
  uint64_t initialized_size = 0;  // bytes past it read as zeros
};

// Reads record 0 of the volume in `volume` with geometry `boot`, and the
// extension records its $ATTRIBUTE_LIST names for the unnamed $DATA, and
// gathers the runs.  `what` names the volume in messages ("the NTFS volume
// at byte 0 of 'x'").  Throws common::InputError "cannot read the MFT of
// {what}: {why}" when record 0 or an extension record lies outside the
// volume or is not readable, a run list is broken, the runs leave a gap
// in, overlap in or fall short of the MFT's data, two runs share
// clusters, or a run lies past the volume or the source's end.  Memory
// and reads are bounded by the records' and attribute list's sizes.
MftRuns find_mft_runs(ByteSource& volume, const BootSector& boot,
                      const std::string& what);

// The MFT's bytes (`runs.data_size` of them), read from `volume` (owned)
// through `runs`; a read of several megabytes becomes one read a run.
std::unique_ptr<ByteSource> mft_through_runs(std::unique_ptr<ByteSource> volume,
                                             const MftRuns& runs,
                                             uint32_t cluster_size);

// Where the MFT was found and how to read it.
struct OpenedMft {
  // The MFT's bytes, as a raw copy would hold them: the source itself for a
  // raw MFT, otherwise the MFT's data read through its runs.  Owns the
  // source it reads from.
  std::unique_ptr<ByteSource> mft;
  MftLayout layout;  // what check_mft gave for `mft`

  // Set when the MFT was read from a volume (the console line names them
  // with mft->size(), the MFT's data size).
  bool from_volume = false;
  uint64_t volume_offset = 0;  // byte of the source where the volume starts
  uint64_t pieces = 0;         // runs the MFT's data is stored in
  uint32_t cluster_size = 0;   // bytes a cluster
  // The volume's bytes (owned by `mft`, which reads through them), for
  // reading other files of the volume; null for a raw MFT.
  ByteSource* volume = nullptr;

  // What the console says about the disk before the volume line, or empty:
  // that its GPT was read from the backup header (read_partitions).  Set by
  // whoever found the volume on a disk.
  std::string note;
};

// The MFT of the NTFS volume at bytes [start, start + size) of `source`
// (owned), named `name` in messages, whose boot sector reads as `boot`.
// Throws common::InputError as find_mft_runs and check_mft do.
OpenedMft open_volume_mft(std::unique_ptr<ByteSource> source,
                          const std::string& name, uint64_t start,
                          uint64_t size, const BootSector& boot);

}  // namespace trewint
