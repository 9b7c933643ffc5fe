// The boot sector of an NTFS volume: the geometry the MFT is found with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trewint {

struct BootSector {
  uint32_t sector_size = 0;   // bytes a sector, 512 to 4096
  uint32_t cluster_size = 0;  // bytes a cluster, up to 2 MiB
  uint64_t sectors = 0;       // sectors in the volume
  uint64_t mft_cluster = 0;   // first cluster of the MFT
  uint32_t record_size = 0;   // bytes an MFT record, 512 to 65536
  uint64_t volume_size() const { return sectors * sector_size; }
  uint64_t clusters() const { return volume_size() / cluster_size; }
};

// Bytes of a boot sector that parse_boot_sector looks at.
inline constexpr size_t kBootSectorBytes = 512;

// True when `bytes` (of `size`) begins with a sector that carries the NTFS
// OEM id, "NTFS    " at byte 3.
bool has_ntfs_oem_id(const unsigned char* bytes, size_t size);

// Reads the NTFS boot sector at `bytes` (of `size` bytes).  Sectors a
// cluster are a count up to 128, or from 0xF4 on 2 to the power of 256
// minus the value; clusters a record are a count, or when negative 2 to
// the power of its magnitude in bytes.  Returns false with `why` set when
// the OEM id is missing or a field is out of range (sector or record size
// not a power of two in range, cluster over 2 MiB, no sectors, or the MFT
// beyond the volume).
bool parse_boot_sector(const unsigned char* bytes, size_t size,
                       BootSector& boot, std::string& why);

}  // namespace trewint
