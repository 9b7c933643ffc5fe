// trewint's boot-sector reader on arbitrary bytes: whatever it accepts has
// the geometry the volume code relies on (sizes that are powers of two in
// range, a cluster count that fits, the MFT inside the volume).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "ntfs/boot_sector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trewint::BootSector boot;
  std::string why;
  if (!trewint::parse_boot_sector(data, size, boot, why)) {
    FUZZ_CHECK(!why.empty(), "refused without a reason");
    return 0;
  }
  auto power_of_two = [](uint64_t v) { return v && !(v & (v - 1)); };
  FUZZ_CHECK(power_of_two(boot.sector_size) && boot.sector_size >= 512 &&
                 boot.sector_size <= 4096,
             std::to_string(boot.sector_size));
  FUZZ_CHECK(power_of_two(boot.cluster_size) &&
                 boot.cluster_size >= boot.sector_size &&
                 boot.cluster_size <= (2u << 20),
             std::to_string(boot.cluster_size));
  FUZZ_CHECK(power_of_two(boot.record_size) && boot.record_size >= 512 &&
                 boot.record_size <= 65536,
             std::to_string(boot.record_size));
  FUZZ_CHECK(
      boot.sectors > 0 && boot.volume_size() / boot.sector_size == boot.sectors,
      "volume size overflows");
  FUZZ_CHECK(boot.mft_cluster < boot.clusters(), "MFT outside the volume");
  return 0;
}
