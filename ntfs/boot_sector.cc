/*
 * Checks an NTFS boot sector and turns its fields into the geometry in BootSector. Fields are
 * taken in order of dependence: the sector size scales the cluster, both bound the MFT's position,
 * and the cluster size scales the record. The first bad field ends the parse with its reason in
 * `why`.
 */
#include "ntfs/boot_sector.h"

#include <cstring>

#include "common/little_endian.h"
#include "ntfs/record.h"

namespace trewint {
namespace {

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero
// itself is refused.
bool power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

}  // namespace

bool has_ntfs_oem_id(const unsigned char* bytes, size_t size) {
  return size >= 11 && std::memcmp(bytes + 3, "NTFS    ", 8) == 0;
}

bool parse_boot_sector(const unsigned char* b, size_t size, BootSector& boot,
                       std::string& why) {
  if (size < kBootSectorBytes || !has_ntfs_oem_id(b, size)) {
    why = "no NTFS boot sector";
    return false;
  }
  // A refusal after this point leaves `boot` partly filled.
  boot = BootSector{};
  boot.sector_size = common::load_u16(b + 0x0B);
  if (!power_of_two(boot.sector_size) || boot.sector_size < 512 ||
      boot.sector_size > 4096) {
    why = "the boot sector gives " + std::to_string(boot.sector_size) +
          " bytes a sector";
    return false;
  }
  const uint8_t per_cluster = b[0x0D];
  uint64_t cluster_sectors;
  if (per_cluster >= 1 && per_cluster <= 0x80) {
    cluster_sectors = per_cluster;
  } else if (per_cluster >= 0xF4) {
    // 0xF4 gives 2^12 sectors, 0xFF gives 2.
    cluster_sectors = uint64_t{1} << (256 - per_cluster);
  } else {
    cluster_sectors = 0;
  }
  const uint64_t cluster = cluster_sectors * boot.sector_size;
  // Refusing 0 here also keeps clusters() from dividing by zero.
  if (!power_of_two(cluster_sectors) || cluster > (2u << 20)) {
    why = "the boot sector gives no cluster size (sectors a cluster byte " +
          std::to_string(per_cluster) + ")";
    return false;
  }
  boot.cluster_size = static_cast<uint32_t>(cluster);
  // At most 2^48 sectors of 4096 bytes make 2^60 bytes, so volume_size() cannot wrap.
  boot.sectors = common::load_u64(b + 0x28);
  // A byte count of the volume must fit in 64 bits with room to add to it.
  if (boot.sectors == 0 || boot.sectors > (uint64_t{1} << 48)) {
    why = "the boot sector gives " + std::to_string(boot.sectors) +
          " sectors in the volume";
    return false;
  }
  boot.mft_cluster = common::load_u64(b + 0x30);
  if (boot.mft_cluster >= boot.clusters()) {
    why = "the boot sector puts the MFT at cluster " +
          std::to_string(boot.mft_cluster) + ", past the volume's " +
          std::to_string(boot.clusters()) + " clusters";
    return false;
  }
  const int8_t per_record = static_cast<int8_t>(b[0x40]);
  uint64_t record = 0;
  if (per_record > 0) {
    record = uint64_t{static_cast<uint8_t>(per_record)} * boot.cluster_size;
  } else if (per_record < 0 && per_record >= -31) {
    // The bound of -31 keeps the shift defined; -10 gives 1024 bytes.
    record = uint64_t{1} << -per_record;
  }
  if (!power_of_two(record) || record < 512 || record > 65536) {
    why = "the boot sector gives no MFT record size (clusters a record byte " +
          std::to_string(static_cast<int>(per_record)) + ")";
    return false;
  }
  boot.record_size = static_cast<uint32_t>(record);
  return true;
}

}  // namespace trewint
