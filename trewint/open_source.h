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

#include "evidence/byte_source.h"
#include "ntfs/volume_mft.h"

namespace trewint {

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

}  // namespace trewint
