/*
 * Tests reading attribute data through run lists, on volumes small enough to trace by hand.
 * Non-resident attributes are built as bytes and passed to add_piece, whose AttributeRuns then go
 * to sort_runs and read_runs; the stored_ranges and attribute_data tests fill AttributeRuns
 * directly. Each cluster of a test volume repeats its own letter, so a wrong cluster shows up as a
 * wrong letter. The attribute list tests work on byte strings alone and need no volume.
 */
#include "ntfs/attribute_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/testing/little_endian.h"
#include "ntfs/testing/index_builder.h"
#include "ntfs/testing/volume_builder.h"
#include "ntfs/utf16.h"

namespace trewint {
namespace {

using testing::encode_runs;
using testing::named_non_resident;

constexpr uint32_t kCluster = 512;

// A volume of 16 clusters, cluster i filled with the letter 'a' + i.
std::string lettered_volume() {
  // Sixteen clusters, 0 to 15, so cluster 3 reads as 'd' and a run that reaches cluster 16 leaves
  // the volume.
  std::string v;
  for (int i = 0; i < 16; ++i)
    v += std::string(kCluster, static_cast<char>('a' + i));
  return v;
}

// The piece of data that `runs` hold from `first_vcn`, sized `size` bytes
// (initialized `initialized`) when it starts at VCN 0.
std::string piece(uint64_t first_vcn, const std::vector<Run>& runs,
                  uint64_t size, uint64_t initialized) {
  // The last VCN comes from the final run, so `runs` must be in VCN order: {3, 10, 2} then {5, 15,
  // 1} gives 5. With no runs it stays at first_vcn.
  uint64_t last = first_vcn;
  for (const Run& r : runs) last = r.vcn + r.length - 1;
  std::string a =
      named_non_resident(0x80, u"", first_vcn, last, size, encode_runs(runs));
  // Byte 56 of a non-resident header is the initialized size. It is written over the built
  // attribute so that it can differ from the data size.
  common::testing::put_u64(a, 56, initialized);
  return a;
}

bool add(const std::string& attribute, AttributeRuns& data) {
  std::string why;
  return add_piece(reinterpret_cast<const unsigned char*>(attribute.data()),
                   attribute.size(), data, why);
}

// The data is 5 * 512 - 100 = 2460 bytes, of which 4 * 512 + 10 = 2058 are initialized.
TEST(ReadRunsTest, ReadsThroughRunsSparseRunsAndInitializedSize) {
  const std::string volume_bytes = lettered_volume();
  MemorySource volume(volume_bytes);
  // Two pieces, added out of order: VCNs 0-1 at cluster 3, 2 sparse, 3-4
  // at cluster 10; then VCN 5 at cluster 15, past the data's 5 clusters.
  AttributeRuns data;
  // This piece starts at VCN 3, so its zero sizes must not be taken; only the next piece, at VCN
  // 0, gives them.
  ASSERT_TRUE(
      add(piece(3, {{3, 10, 2, false}, {5, 15, 1, false}}, 0, 0), data));
  ASSERT_TRUE(add(piece(0, {{0, 3, 2, false}, {2, 0, 1, true}},
                        5 * kCluster - 100, 4 * kCluster + 10),
                  data));
  ASSERT_TRUE(data.sized);
  std::string first(kCluster, '\0');
  auto* p = reinterpret_cast<unsigned char*>(first.data());
  // The piece at VCN 0 came second, so the runs are out of order and read_runs must refuse even a
  // range that they hold.
  EXPECT_FALSE(read_runs(volume, kCluster, data, 0, p, kCluster))
      << "read before the runs are sorted";
  sort_runs(data);
  ASSERT_EQ(data.runs.size(), 4u);
  EXPECT_EQ(data.runs[0].vcn, 0u);
  EXPECT_EQ(data.runs[3].vcn, 5u);

  // VCNs 0 and 1 are clusters 3 and 4 ('d', 'e'), VCN 2 is sparse, and VCNs 3 and 4 are clusters
  // 10 and 11 ('k', 'l'). Only 10 bytes of VCN 4 are initialized; the other 402 up to the data
  // size are zeros although a cluster holds them.
  const std::string expected =
      std::string(kCluster, 'd') + std::string(kCluster, 'e') +
      std::string(kCluster, '\0') + std::string(kCluster, 'k') +
      std::string(10, 'l') + std::string(kCluster - 110, '\0');
  ASSERT_EQ(expected.size(), data.data_size);
  // The read of 600 bytes at 2 * 512 + 5 takes 507 zeros from the sparse run, then 93 of 'k'. An
  // empty read is good at the data size itself but not one byte past it.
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
    std::string out(r.size, '?');
    EXPECT_EQ(
        read_runs(volume, kCluster, data, r.offset,
                  reinterpret_cast<unsigned char*>(out.data()), out.size()),
        r.ok)
        << r.offset << "+" << r.size;
    if (r.ok) {
      EXPECT_EQ(out, expected.substr(r.offset, r.size))
          << r.offset << "+" << r.size;
    }
  }
}

TEST(ReadRunsTest, RefusesDataNoRunHoldsOrTheVolumeLacks) {
  const std::string volume_bytes = lettered_volume();
  MemorySource volume(volume_bytes);
  const struct {
    const char* what;
    std::vector<trewint::Run> runs;
  } cases[] = {
      {"a gap between runs", {{0, 1, 1, false}, {2, 5, 1, false}}},
      {"runs short of the data", {{0, 1, 2, false}}},
      {"a run past the volume", {{0, 1, 2, false}, {2, 15, 2, false}}},
  };
  // add_piece accepts every case, as it weighs the runs against neither the data size nor the
  // volume. The fault appears only when a read reaches it, which is why the first cluster alone
  // can still be read.
  for (const auto& c : cases) {
    AttributeRuns data;
    ASSERT_TRUE(add(piece(0, c.runs, 4 * kCluster, 4 * kCluster), data))
        << c.what;
    std::string out(4 * kCluster, '\0');
    EXPECT_FALSE(read_runs(volume, kCluster, data, 0,
                           reinterpret_cast<unsigned char*>(out.data()),
                           out.size()))
        << c.what;
    // The first cluster still reads.
    EXPECT_TRUE(read_runs(volume, kCluster, data, 0,
                          reinterpret_cast<unsigned char*>(out.data()),
                          kCluster))
        << c.what;
  }
}

// One AttributeRuns goes through all three refusals, so the checks at the end show that none of
// them left a run or a size behind. The last mapping pairs hold two whole one-cluster runs and a
// third that stops before its offset byte.
TEST(AddPieceTest, RefusesBrokenPieces) {
  AttributeRuns data;
  std::string a = piece(0, {{0, 1, 1, false}}, kCluster, kCluster);
  EXPECT_FALSE(add(a.substr(0, 40), data));  // shorter than its header
  std::string outside = a;
  // The field at 0x20 is the offset of the mapping pairs. Set to the attribute's size, it makes
  // them start just where the attribute ends.
  common::testing::put_u16(outside, 0x20, static_cast<uint16_t>(a.size()));
  EXPECT_FALSE(add(outside, data));
  // Mapping pairs to the attribute's end without the zero that ends them.
  EXPECT_FALSE(add(named_non_resident(0x80, u"", 0, 0, kCluster,
                                      "\x11\x01\x01\x11\x01\x01\x11\x01"),
                   data));
  EXPECT_TRUE(data.runs.empty());
  EXPECT_FALSE(data.sized);
}

// Ranges are positions in the data, not on the volume, so clusters 10-11 and 50 join when their
// VCNs follow each other. A cut falls on the exact byte: four clusters initialized to 4100 give
// 4100, not 8192. In the last case 2^61 * 4096 is 2^73, which wraps to 0 in 64 bits; a run placed
// by that product would seem to lie at the start of the data.
TEST(StoredRangesTest, JoinsStoredRunsAndLeavesOutWhatNoClusterHolds) {
  const struct {
    const char* what;
    std::vector<trewint::Run> runs;
    uint64_t data_size, initialized_size;
    std::vector<ByteRange> ranges;  // in clusters of 4096 bytes
  } cases[] = {
      {"one run", {{0, 10, 2}}, 8192, 8192, {{0, 8192}}},
      {"runs apart on the volume, one after another in the data",
       {{0, 10, 2}, {2, 50, 1}},
       12288,
       12288,
       {{0, 12288}}},
      {"a sparse head and a hole",
       {{0, 0, 1000, true}, {1000, 7, 1}, {1001, 0, 3, true}, {1004, 9, 2}},
       1006 * 4096,
       1006 * 4096,
       {{1000 * 4096, 4096}, {1004 * 4096, 8192}}},
      {"cut at the data size", {{0, 10, 4}}, 5000, 5000, {{0, 5000}}},
      {"cut at the initialized size", {{0, 10, 4}}, 16384, 4100, {{0, 4100}}},
      {"a gap no run holds",
       {{0, 10, 1}, {5, 20, 1}},
       6 * 4096,
       6 * 4096,
       {{0, 4096}, {5 * 4096, 4096}}},
      {"runs past the data",
       {{0, 10, 1}, {1, 11, 1}, {9, 30, 1}},
       4096,
       4096,
       {{0, 4096}}},
      {"a run at a VCN too large to make bytes of",
       {{0, 10, 1}, {uint64_t{1} << 61, 12, 1}},
       4096,
       4096,
       {{0, 4096}}},
  };
  for (const auto& c : cases) {
    AttributeRuns runs;
    runs.runs = c.runs;
    runs.data_size = c.data_size;
    runs.initialized_size = c.initialized_size;
    EXPECT_EQ(stored_ranges(runs, 4096), c.ranges) << c.what;
  }
}

TEST(AttributeDataTest, ReadsStoredClustersAndZerosElsewhere) {
  // Volume of 8 clusters of 16 bytes: cluster n holds the letter 'a' + n.
  std::string volume;
  for (char c = 'a'; c < 'i'; ++c) volume += std::string(16, c);
  MemorySource source(volume);
  AttributeRuns runs;
  runs.runs = {{0, 3, 1}, {1, 0, 2, true}, {3, 6, 2}, {5, 1, 1}};
  runs.data_size = 90;
  runs.initialized_size = 70;
  const auto data = attribute_data(source, runs, 16, "the test file");
  std::string all(100, '?');
  // The buffer is larger than the data, so read_at must stop at 90 and the resize keeps just what
  // it returned.
  all.resize(data->read_at(0, all.data(), all.size()));
  // Byte 70 is 6 bytes into VCN 4, hence six of 'h'. VCN 5 starts at byte 80, past the initialized
  // size, so the 'b' of its cluster 1 must not appear.
  EXPECT_EQ(all, std::string(16, 'd') + std::string(32, '\0') +
                     std::string(16, 'g') + std::string(6, 'h') +
                     std::string(20, '\0'));
  // Reads that start inside a run and cross into others.
  std::string part(20, '?');
  // Bytes 60-63 end VCN 3, 64-69 are the initialized part of VCN 4 and 70-79 read as zeros.
  EXPECT_EQ(data->read_at(60, part.data(), part.size()), 20u);
  EXPECT_EQ(part,
            std::string(4, 'g') + std::string(6, 'h') + std::string(10, '\0'));

  // Clusters no run holds read as zeros too.
  AttributeRuns gap;
  // VCNs 1 and 2 are in no run. read_runs refuses such a gap, while attribute_data fills it with
  // zeros.
  gap.runs = {{0, 3, 1}, {3, 6, 1}};
  gap.data_size = gap.initialized_size = 64;
  const auto gapped = attribute_data(source, gap, 16, "the test file");
  all.assign(64, '?');
  EXPECT_EQ(gapped->read_at(0, all.data(), all.size()), 64u);
  EXPECT_EQ(
      all, std::string(16, 'd') + std::string(32, '\0') + std::string(16, 'g'));

  // The new run needs clusters 7 and 8 of a volume that ends with 7. It starts at byte 96, past
  // the initialized size of 70, yet the source must be refused when it is made, before any read.
  runs.runs.push_back(trewint::Run{6, 7, 2});
  runs.data_size = 200;
  EXPECT_THROW(attribute_data(source, runs, 16, "the test file"),
               common::InputError);
}

// An $ATTRIBUTE_LIST entry from VCN 3 of record `holder` (sequence 5),
// its length set to `length` and its bytes cut or padded to it.
std::string list_entry(uint32_t type, const std::u16string& name,
                       uint64_t holder, uint16_t length = 0) {
  std::string e = testing::attribute_list_entry(type, name, {holder, 5}, 3);
  // Length 0 keeps the length that the builder wrote.
  if (length) {
    common::testing::put_u16(e, 4, length);
    // At least the 26 bytes of an entry's header stay, so a stated length of 24 is refused for its
    // value and not for missing bytes.
    e.resize(std::max<size_t>(length, 26), '\0');
  }
  return e;
}

TEST(ForEachListEntryTest, HandsOnEntriesUntilOneBreaks) {
  struct Seen {
    uint32_t type;
    std::string name;
    bool name_inside;
    uint64_t holder;
    bool operator==(const Seen&) const = default;
  };
  // A tail of 25 bytes cannot hold a 26-byte header and ends the walk without an error. The name
  // "$I30" takes 8 bytes from byte 26 on, so it overruns an entry of 32 bytes and just fits one of
  // 34.
  const struct {
    const char* what;
    std::string list;
    bool whole;
    std::vector<Seen> seen;
  } cases[] = {
      {"two entries and a tail shorter than an entry",
       list_entry(0x80, u"$J", 40) + list_entry(0x80, u"", 41, 32) +
           std::string(25, '\x7F'),
       true,
       {{0x80, "$J", true, 40}, {0x80, "", true, 41}}},
      {"a name past its entry, and one that ends with its entry",
       list_entry(0xA0, u"$I30", 40, 32) + list_entry(0xB0, u"$I30", 41, 34),
       true,
       {{0xA0, "", false, 40}, {0xB0, "$I30", true, 41}}},
      {"an entry shorter than its header",
       list_entry(0x80, u"", 40) + list_entry(0x80, u"", 41, 24) +
           list_entry(0x80, u"", 42),
       false,
       {{0x80, "", true, 40}}},
      {"an entry past the list",
       list_entry(0x80, u"", 40) + list_entry(0x80, u"", 41).substr(0, 30),
       false,
       {{0x80, "", true, 40}}},
      {"none", "", true, {}},
  };
  for (const auto& c : cases) {
    std::vector<Seen> seen;
    EXPECT_EQ(
        for_each_list_entry(
            c.list,
            [&](const ListEntry& e) {
              std::string name;
              // A name that overruns its entry is left undecoded, so `seen` records it as empty.
              if (e.name_inside)
                append_utf16le_as_utf8(e.name, e.name_units, name);
              EXPECT_EQ(e.first_vcn, 3u) << c.what;
              EXPECT_EQ(e.holder.sequence, 5u) << c.what;
              seen.push_back({e.type, name, e.name_inside, e.holder.entry});
            }),
        c.whole)
        << c.what;
    EXPECT_TRUE(seen == c.seen) << c.what;
  }
}

}  // namespace
}  // namespace trewint
