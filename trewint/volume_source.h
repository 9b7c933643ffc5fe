// The MFT of an NTFS volume, read where it lies: record 0 found through
// the boot sector, the runs of its unnamed $DATA (with those kept in
// extension records named by its $ATTRIBUTE_LIST), and a ByteSource that
// reads the MFT's bytes through those runs in large pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trewint/boot_sector.h"
#include "trewint/mft_file.h"
#include "trewint/run_list.h"

namespace trewint {

// Bytes [offset, offset + size) of another source, which it owns.
class SliceSource : public ByteSource {
 public:
  // `size` is cut to what `whole` holds past `offset`.
  SliceSource(std::unique_ptr<ByteSource> whole, uint64_t offset,
              uint64_t size);
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override;

 private:
  std::unique_ptr<ByteSource> whole_;
  uint64_t offset_;
  uint64_t size_;
};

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

}  // namespace trewint
