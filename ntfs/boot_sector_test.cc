/*
 * Runs parse_boot_sector over a table of built boot sectors, good and bad. A row with an empty
 * `error` must parse to the geometry it lists; any other row must fail with exactly that message,
 * so a change to the wording in the parser needs the same change here. Most bad rows spoil one
 * field of a valid sector, so that the check meant for it is the one that answers.
 */
#include "ntfs/boot_sector.h"

#include <gtest/gtest.h>

#include <string>

#include "ntfs/testing/record_builder.h"
#include "ntfs/testing/volume_builder.h"

namespace trewint {
namespace {

using testing::boot_sector;

TEST(BootSectorTest, ReadsGeometryOrSaysWhatIsWrong) {
  // The arguments are sector size, sectors-a-cluster byte, sectors in the volume, MFT cluster and
  // clusters-a-record byte. The replacement has the same 8 bytes as the OEM id, so nothing after
  // it moves.
  std::string no_oem = boot_sector(512, 8, 1000, 4, -10);
  no_oem.replace(3, 8, "MSDOS5.0");
  // Cluster counts follow from the arguments: 1000 sectors * 512 / 4096 = 125, so MFT cluster 125
  // is the first one refused. The limits are met from both sides: 0xF7 is 2^9 sectors of 4096
  // bytes, exactly 2 MiB, and 0xF6 doubles that and fails. Record codes -8 and -17 give 256 bytes
  // and 128 KiB, outside 512 to 65536, while 3 clusters of 1024 bytes are in range but no power of
  // two.
  const struct {
    const char* what;
    std::string bytes;
    uint32_t sector, cluster, record;  // expected when `error` is empty
    uint64_t clusters, mft_cluster;
    std::string error;
  } cases[] = {
      {"4 KiB clusters, 1 KiB records", boot_sector(512, 8, 1000, 4, -10), 512,
       4096, 1024, 125, 4, ""},
      {"4096-byte sectors, 4 KiB records", boot_sector(4096, 1, 100, 2, -12),
       4096, 4096, 4096, 100, 2, ""},
      {"records as whole clusters", boot_sector(512, 2, 1000, 4, 4), 512, 1024,
       4096, 500, 4, ""},
      // 0xF5 = 2^11 sectors of 512 bytes: 1 MiB clusters.
      {"1 MiB clusters, power-of-two code",
       boot_sector(512, 0xF5, 1 << 20, 1, -10), 512, 1 << 20, 1024, 512, 1, ""},
      {"2 MiB clusters of 4096-byte sectors",
       boot_sector(4096, 0xF7, 1 << 20, 1, -12), 4096, 2 << 20, 4096, 2048, 1,
       ""},
      {"128 sectors a cluster", boot_sector(512, 0x80, 1 << 16, 1, -10), 512,
       65536, 1024, 512, 1, ""},
      {"no OEM id", no_oem, 0, 0, 0, 0, 0, "no NTFS boot sector"},
      {"short", boot_sector(512, 8, 1000, 4, -10).substr(0, 100), 0, 0, 0, 0, 0,
       "no NTFS boot sector"},
      {"sector of 1000 bytes", boot_sector(1000, 8, 1000, 4, -10), 0, 0, 0, 0,
       0, "the boot sector gives 1000 bytes a sector"},
      {"sector of 8192 bytes", boot_sector(8192, 1, 1000, 4, -10), 0, 0, 0, 0,
       0, "the boot sector gives 8192 bytes a sector"},
      {"zero sectors a cluster", boot_sector(512, 0, 1000, 4, -10), 0, 0, 0, 0,
       0, "the boot sector gives no cluster size (sectors a cluster byte 0)"},
      {"3 sectors a cluster", boot_sector(512, 3, 1000, 4, -10), 0, 0, 0, 0, 0,
       "the boot sector gives no cluster size (sectors a cluster byte 3)"},
      {"code between 128 and 0xF4", boot_sector(512, 0x90, 1000, 4, -10), 0, 0,
       0, 0, 0,
       "the boot sector gives no cluster size (sectors a cluster byte 144)"},
      {"4 MiB clusters", boot_sector(4096, 0xF6, 1 << 20, 1, -12), 0, 0, 0, 0,
       0, "the boot sector gives no cluster size (sectors a cluster byte 246)"},
      {"no sectors", boot_sector(512, 8, 0, 4, -10), 0, 0, 0, 0, 0,
       "the boot sector gives 0 sectors in the volume"},
      {"sectors past 2^48", boot_sector(512, 8, ~uint64_t{0}, 4, -10), 0, 0, 0,
       0, 0,
       "the boot sector gives 18446744073709551615 sectors in the volume"},
      {"MFT past the volume", boot_sector(512, 8, 1000, 125, -10), 0, 0, 0, 0,
       0,
       "the boot sector puts the MFT at cluster 125, past the volume's 125 "
       "clusters"},
      {"record of 256 bytes", boot_sector(512, 8, 1000, 4, -8), 0, 0, 0, 0, 0,
       "the boot sector gives no MFT record size (clusters a record byte -8)"},
      {"record of 128 KiB", boot_sector(512, 8, 1000, 4, -17), 0, 0, 0, 0, 0,
       "the boot sector gives no MFT record size (clusters a record byte -17)"},
      {"record of 3 clusters", boot_sector(512, 2, 1000, 4, 3), 0, 0, 0, 0, 0,
       "the boot sector gives no MFT record size (clusters a record byte 3)"},
      {"record size 0", boot_sector(512, 8, 1000, 4, 0), 0, 0, 0, 0, 0,
       "the boot sector gives no MFT record size (clusters a record byte 0)"},
      {"shift past 64 bits", boot_sector(512, 8, 1000, 4, -128), 0, 0, 0, 0, 0,
       "the boot sector gives no MFT record size (clusters a record byte "
       "-128)"},
  };
  for (const auto& c : cases) {
    BootSector boot;
    std::string why;
    const bool ok = parse_boot_sector(
        reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
        boot, why);
    EXPECT_EQ(ok, c.error.empty()) << c.what;
    if (!ok) {
      EXPECT_EQ(why, c.error) << c.what;
      // The geometry columns of a refused row are only zero filler, so they are not compared.
      continue;
    }
    EXPECT_EQ(boot.sector_size, c.sector) << c.what;
    EXPECT_EQ(boot.cluster_size, c.cluster) << c.what;
    EXPECT_EQ(boot.record_size, c.record) << c.what;
    EXPECT_EQ(boot.clusters(), c.clusters) << c.what;
    EXPECT_EQ(boot.mft_cluster, c.mft_cluster) << c.what;
  }
}

}  // namespace
}  // namespace trewint
