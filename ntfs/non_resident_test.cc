/*
 * Tests the gathering and reading of non-resident data against a small volume in memory. piece
 * builds an attribute from a list of runs, add feeds it to add_non_resident_piece, and the reads
 * are compared with text worked out by hand. Since each cluster of the volume holds its own
 * letter, a wrong cluster shows up as a wrong letter.
 */
#include "ntfs/non_resident.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/little_endian.h"
#include "ntfs/testing/index_builder.h"
#include "ntfs/testing/volume_builder.h"

namespace trewint {
namespace {

using testing::encode_runs;
using testing::named_non_resident;

constexpr uint32_t kCluster = 512;

// A volume of 16 clusters, cluster i filled with the letter 'a' + i.
std::string lettered_volume() {
  std::string v;
  for (int i = 0; i < 16; ++i)
    v += std::string(kCluster, static_cast<char>('a' + i));
  return v;
}

// The piece of data that `runs` hold from `first_vcn`, sized `size` bytes
// (initialized `initialized`) when it starts at VCN 0.
std::string piece(uint64_t first_vcn, const std::vector<Run>& runs,
                  uint64_t size, uint64_t initialized) {
  // The last VCN is that of the final run's last cluster: a run at VCN 3 of 2 clusters ends at 4.
  // With no runs it stays at first_vcn.
  uint64_t last = first_vcn;
  for (const Run& r : runs) last = r.vcn + r.length - 1;
  std::string a =
      named_non_resident(0x80, u"", first_vcn, last, size, encode_runs(runs));
  // Byte 56 is 0x38, where add_non_resident_piece reads the initialized size.
  common::testing::put_u64(a, 56, initialized);
  return a;
}

bool add(const std::string& attribute, NonResidentData& data) {
  std::string why;
  return add_non_resident_piece(
      reinterpret_cast<const unsigned char*>(attribute.data()),
      attribute.size(), data, why);
}

TEST(NonResidentTest, ReadsThroughRunsSparseRunsAndInitializedSize) {
  const std::string volume_bytes = lettered_volume();
  MemorySource volume(volume_bytes);
  // Two pieces, added out of order: VCNs 0-1 at cluster 3, 2 sparse, 3-4
  // at cluster 10; then VCN 5 at cluster 15, past the data's 5 clusters.
  NonResidentData data;
  // This piece starts at VCN 3, so its zero sizes must not be taken as the data's.
  ASSERT_TRUE(
      add(piece(3, {{3, 10, 2, false}, {5, 15, 1, false}}, 0, 0), data));
  // The data is 2460 bytes long, of which the first 2058 are initialized, so the boundary falls 10
  // bytes into VCN 4.
  ASSERT_TRUE(add(piece(0, {{0, 3, 2, false}, {2, 0, 1, true}},
                        5 * kCluster - 100, 4 * kCluster + 10),
                  data));
  ASSERT_TRUE(data.sized);
  std::string first(kCluster, '\0');
  auto* p = reinterpret_cast<unsigned char*>(first.data());
  EXPECT_FALSE(read_non_resident(volume, kCluster, data, 0, p, kCluster))
      << "read before the runs are sorted";
  sort_runs(data);
  ASSERT_EQ(data.runs.size(), 4u);
  EXPECT_EQ(data.runs[0].vcn, 0u);
  EXPECT_EQ(data.runs[3].vcn, 5u);

  // Clusters 3 and 4 give 'd' and 'e', the sparse VCN 2 gives zeros, and clusters 10 and 11 give
  // 'k' and 'l'. The 'l' stops after 10 bytes at the initialized size, and 402 zeros fill the rest
  // up to the data size.
  const std::string expected =
      std::string(kCluster, 'd') + std::string(kCluster, 'e') +
      std::string(kCluster, '\0') + std::string(kCluster, 'k') +
      std::string(10, 'l') + std::string(kCluster - 110, '\0');
  ASSERT_EQ(expected.size(), data.data_size);
  const struct {
    uint64_t offset;
    size_t size;
    bool ok;
  } reads[] = {
      {0, expected.size(), true},  // the whole data across every run
      {kCluster - 3, 6, true},     // across two runs
      {2 * kCluster + 5, 600, true},
      {4 * kCluster, 10, true},
      {4 * kCluster + 5, 20, true},  // across the initialized size
      {expected.size() - 1, 1, true},
      {expected.size() - 1, 2, false},  // past the data size
      {expected.size(), 0, true},
      {expected.size() + 1, 0, false},
  };
  for (const auto& r : reads) {
    // Filled with '?' so that a zero the reader failed to write would not pass for one it wrote.
    std::string out(r.size, '?');
    EXPECT_EQ(read_non_resident(volume, kCluster, data, r.offset,
                                reinterpret_cast<unsigned char*>(out.data()),
                                out.size()),
              r.ok)
        << r.offset << "+" << r.size;
    if (r.ok) {
      EXPECT_EQ(out, expected.substr(r.offset, r.size))
          << r.offset << "+" << r.size;
    }
  }
}

TEST(NonResidentTest, RefusesDataNoRunHoldsOrTheVolumeLacks) {
  const std::string volume_bytes = lettered_volume();
  MemorySource volume(volume_bytes);
  // The data is 4 clusters in each case. The gap fails at VCN 1, the short list at VCN 2, and the
  // last case because 2 clusters from cluster 15 do not fit in a volume of 16.
  const struct {
    const char* what;
    std::vector<trewint::Run> runs;
  } cases[] = {
      {"a gap between runs", {{0, 1, 1, false}, {2, 5, 1, false}}},
      {"runs short of the data", {{0, 1, 2, false}}},
      {"a run past the volume", {{0, 1, 2, false}, {2, 15, 2, false}}},
  };
  for (const auto& c : cases) {
    NonResidentData data;
    // One piece added to empty data leaves it sorted, so no sort_runs call is needed before
    // reading.
    ASSERT_TRUE(add(piece(0, c.runs, 4 * kCluster, 4 * kCluster), data))
        << c.what;
    std::string out(4 * kCluster, '\0');
    EXPECT_FALSE(read_non_resident(volume, kCluster, data, 0,
                                   reinterpret_cast<unsigned char*>(out.data()),
                                   out.size()))
        << c.what;
    // The first cluster still reads.
    EXPECT_TRUE(read_non_resident(volume, kCluster, data, 0,
                                  reinterpret_cast<unsigned char*>(out.data()),
                                  kCluster))
        << c.what;
  }
}

TEST(NonResidentTest, RefusesBrokenPieces) {
  NonResidentData data;
  std::string a = piece(0, {{0, 1, 1, false}}, kCluster, kCluster);
  EXPECT_FALSE(add(a.substr(0, 40), data));  // shorter than its header
  std::string outside = a;
  // Mapping pairs that start exactly at the attribute's end leave no byte to decode, the nearest
  // offset that is refused.
  common::testing::put_u16(outside, 0x20, static_cast<uint16_t>(a.size()));
  EXPECT_FALSE(add(outside, data));
  // Mapping pairs to the attribute's end without the zero that ends them.
  EXPECT_FALSE(add(named_non_resident(0x80, u"", 0, 0, kCluster,
                                      "\x11\x01\x01\x11\x01\x01\x11\x01"),
                   data));
  // Runs decoded before a failure must be taken back out, and the sizes must stay unset although
  // these pieces start at VCN 0.
  EXPECT_TRUE(data.runs.empty());
  EXPECT_FALSE(data.sized);
}

}  // namespace
}  // namespace trewint
