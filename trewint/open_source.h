// Finding the MFT in what mft_file names: a raw copy of the MFT, an NTFS
// volume (image or device), or a disk (image or device) with a partition
// table that holds NTFS volumes.  The source comes in as a ByteSource of
// its whole bytes, so any container that can present them (a file, a
// device, an evidence file) is read the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "trewint/mft_file.h"

namespace trewint {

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

  // What the console says about the disk before the volume line, or empty:
  // that its GPT was read from the backup header (read_partitions).
  std::string note;
};

// Looks at the first bytes of `source` (named `name` in messages) and opens
// the MFT it holds.  `volume` picks one of several NTFS volumes on a disk,
// counted from 1 in the order of their start; nullopt when not set.
// Throws common::InputError when the source is none of the three kinds
// (saying which it looked for), when a disk holds several NTFS volumes and
// `volume` is not set (naming each: number, start byte, size), when
// `volume` names none, or when the boot sector, the runs of record 0 or the
// raw MFT's record 0 cannot be read as they must.
OpenedMft open_mft(std::unique_ptr<ByteSource> source, const std::string& name,
                   std::optional<unsigned> volume = std::nullopt);

// Opens the file or device at `path` as a ByteSource of its whole bytes: a
// regular file, a block device (Linux: its size taken by seeking to its
// end), or on Windows a volume or disk device (\\.\C:, \\?\Volume{...},
// shadow-copy paths), opened for shared reading and read in whole sectors.
// Throws common::InputError naming `path` when it is of a kind that is not
// read (check_source_kind, before any open), cannot be opened or its size
// cannot be told; on Windows a device that refuses access says that
// it needs an administrator prompt.
std::unique_ptr<ByteSource> open_path(const std::string& path);

// True when `path` names a device that the file system's existence check
// cannot see (a Windows volume or disk path); always false elsewhere.
bool is_device_path(const std::string& path);

}  // namespace trewint
