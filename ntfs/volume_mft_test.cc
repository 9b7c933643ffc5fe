#include "ntfs/volume_mft.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/testing/little_endian.h"
#include "ntfs/testing/record_builder.h"
#include "ntfs/testing/volume_builder.h"

namespace trewint {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;
using common::testing::put_u64;

using testing::build_volume;
using testing::encode_runs;
using testing::non_resident_attribute;
using testing::RecordBuilder;
using testing::TestVolume;

struct Outcome {
  std::string bytes;  // the MFT as read
  size_t pieces = 0;
  std::string error;  // what was thrown, after the common prefix
};

// The MFT of `image` read through its runs, in pieces of 3000 bytes so
// that reads cross run and cluster ends.
Outcome read_mft(const std::string& image) {
  Outcome out;
  BootSector boot;
  std::string why;
  if (!parse_boot_sector(reinterpret_cast<const unsigned char*>(image.data()),
                         image.size(), boot, why)) {
    out.error = "boot: " + why;
    return out;
  }
  auto volume = std::make_unique<MemorySource>(image);
  try {
    const MftRuns runs = find_mft_runs(*volume, boot, "v");
    out.pieces = runs.runs.size();
    auto mft = mft_through_runs(std::move(volume), runs, boot.cluster_size);
    out.bytes.resize(mft->size());
    for (size_t at = 0; at < out.bytes.size(); at += 3000) {
      const size_t n = std::min<size_t>(3000, out.bytes.size() - at);
      EXPECT_EQ(mft->read_at(at, out.bytes.data() + at, n), n);
    }
  } catch (const common::InputError& e) {
    const std::string prefix = "cannot read the MFT of v: ";
    out.error = e.what();
    EXPECT_EQ(out.error.compare(0, prefix.size(), prefix), 0) << out.error;
    out.error.erase(0, prefix.size());
  }
  return out;
}

// A resident $ATTRIBUTE_LIST naming, for each (first VCN, record), the
// record that holds the piece of the unnamed $DATA starting there.
std::string attribute_list(
    const std::vector<std::pair<uint64_t, uint64_t>>& pieces) {
  std::string v;
  for (const auto& [vcn, record] : pieces) {
    std::string e(32, '\0');
    put_u32(e, 0, 0x80);
    put_u16(e, 4, 32);
    e[7] = 26;
    put_u64(e, 8, vcn);
    put_u64(e, 16, record | uint64_t{1} << 48);
    v += e;
  }
  return testing::resident_attribute(0x20, u"", v);
}

// Record 0 with an attribute list and the first piece of the $DATA.
std::string listed_record_zero(
    const std::vector<std::pair<uint64_t, uint64_t>>& pieces,
    const std::vector<trewint::Run>& first, uint64_t data_size) {
  const uint64_t clusters = testing::run_clusters(first);
  return RecordBuilder()
      .standard_information({1, 1, 1, 1})
      .attribute(attribute_list(pieces))
      .attribute(non_resident_attribute(0x80, 0, clusters - 1, data_size,
                                        encode_runs(first)))
      .build();
}

// An extension record of record 0 holding the piece `runs` from `vcn`.
std::string extension(uint64_t vcn, const std::vector<trewint::Run>& runs) {
  const uint64_t clusters = testing::run_clusters(runs);
  return RecordBuilder()
      .base(0, 1)
      .attribute(non_resident_attribute(0x80, vcn, vcn + clusters - 1, 0,
                                        encode_runs(runs)))
      .build();
}

std::string slots(std::initializer_list<std::pair<uint64_t, std::string>> r) {
  std::string out;
  for (const auto& [slot, bytes] : r) {
    out.resize((slot - 1) * 1024, '\0');
    out += bytes;
  }
  return out;
}

TEST(VolumeSourceTest, ReadsTheMftThroughItsRuns) {
  TestVolume one;
  one.records = std::string(1024, 'a') + std::string(1024, 'b');
  TestVolume scattered;
  scattered.runs = {{0, 20, 2}, {2, 5, 1}, {3, 40, 3}};
  scattered.records = std::string(6 * 4096, 'x');
  TestVolume tail = scattered;
  tail.data_size = 5 * 4096 + 1024;
  TestVolume small_clusters;  // record 1 split across runs
  small_clusters.cluster_size = 512;
  small_clusters.clusters = 256;
  small_clusters.runs = {{0, 10, 2}, {2, 30, 1}, {3, 20, 5}};
  small_clusters.records = std::string(3000, 'r');
  TestVolume big_clusters;
  big_clusters.cluster_size = 65536;
  big_clusters.record_size = 4096;
  big_clusters.clusters = 16;
  big_clusters.runs = {{0, 3, 1}};
  TestVolume listed;  // the runs go on in record 2
  listed.runs = {{0, 10, 2}, {2, 30, 3}};
  listed.record_zero =
      listed_record_zero({{0, 0}, {2, 2}}, {{0, 10, 2}}, 5 * 4096);
  listed.records = slots({{2, extension(2, {{2, 30, 3}})}});
  TestVolume chained = listed;  // record 9 is reached through record 2's run
  chained.runs = {{0, 10, 2}, {2, 30, 1}, {3, 40, 2}};
  chained.record_zero =
      listed_record_zero({{0, 0}, {2, 2}, {3, 9}}, {{0, 10, 2}}, 5 * 4096);
  chained.records =
      slots({{2, extension(2, {{2, 30, 1}})}, {9, extension(3, {{3, 40, 2}})}});

  const struct {
    const char* what;
    TestVolume volume;
    size_t pieces;
  } cases[] = {
      {"one run", one, 1},
      {"runs out of order on the volume", scattered, 3},
      {"data size short of the last cluster", tail, 3},
      {"512-byte clusters, records across runs", small_clusters, 3},
      {"64 KiB clusters, 4 KiB records", big_clusters, 1},
      {"runs continued in an extension record", listed, 2},
      {"an extension record found through another", chained, 3},
  };
  for (const auto& c : cases) {
    const Outcome got = read_mft(build_volume(c.volume));
    EXPECT_EQ(got.error, "") << c.what;
    EXPECT_EQ(got.pieces, c.pieces) << c.what;
    EXPECT_TRUE(got.bytes == testing::mft_bytes(c.volume)) << c.what;
  }
}

TEST(VolumeSourceTest, RefusesBrokenRunsAndRecords) {
  auto with = [](auto change) {
    TestVolume v;
    change(v);
    return build_volume(v);
  };
  auto cut = [](std::string image, size_t clusters) {
    image.resize(clusters * 4096);
    return image;
  };
  const struct {
    const char* what;
    std::string image;
    std::string error;
  } cases[] = {
      {"a run past the volume", with([](TestVolume& v) {
         v.runs = {{0, 62, 4}};
       }),
       "the MFT has a run at cluster 62 of 4 clusters, past the volume's 64 "
       "clusters"},
      {"record 0 past the end of a cut image",
       cut(with([](TestVolume& v) {
             v.runs = {{0, 40, 4}};
           }),
           32),
       "record 0 lies past the end of the source"},
      {"a run past the end of a cut image",
       cut(with([](TestVolume& v) {
             v.runs = {{0, 30, 1}, {1, 40, 3}};
           }),
           35),
       "a run of the MFT lies past the end of the source"},
      {"overlapping runs", with([](TestVolume& v) {
         v.runs = {{0, 10, 4}, {4, 12, 4}};
       }),
       "two runs of the MFT share cluster 12 of the volume"},
      {"a zero-length run", with([](TestVolume& v) {
         v.pairs = std::string("\x11\x04\x02\x11\x00\x05\x00", 7);
       }),
       "record 0: run 2 has a length of 0 clusters"},
      {"runs short of the data size",
       with([](TestVolume& v) { v.data_size = 8 * 4096; }),
       "record 0's runs hold 8192 bytes of the MFT's 32768"},
      {"a data size past the volume",
       with([](TestVolume& v) { v.data_size = uint64_t{1} << 60; }),
       "record 0 gives the MFT a size of 1152921504606846976 bytes"},
      {"a data size under one record",
       with([](TestVolume& v) { v.data_size = 100; }),
       "record 0 gives the MFT a size of 100 bytes"},
      {"a sparse run", with([](TestVolume& v) {
         v.runs = {{0, 2, 2}, {2, 0, 2, true}};
       }),
       "the MFT has a sparse run"},
      {"record 0 not where the boot sector says",
       with([](TestVolume& v) { v.mft_cluster = 50; }),
       "record 0 of the MFT is damaged"},
      {"record 0 of another file", with([](TestVolume& v) {
         v.record_zero = RecordBuilder().base(3, 1).build();
       }),
       "record 0 is not a record of the MFT's own file"},
      {"record 0 without $DATA", with([](TestVolume& v) {
         v.record_zero = RecordBuilder().file_name({5, 5}, u"$MFT").build();
       }),
       "record 0 has no unnamed $DATA at VCN 0"},
      {"an extension record outside the runs", with([](TestVolume& v) {
         v.record_zero =
             listed_record_zero({{0, 0}, {4, 100}}, {{0, 2, 4}}, 6 * 4096);
       }),
       "extension record 100 of the MFT lies outside its runs"},
      {"an extension record that is not one", with([](TestVolume& v) {
         v.runs = {{0, 10, 2}, {2, 30, 3}};
         v.record_zero =
             listed_record_zero({{0, 0}, {2, 2}}, {{0, 10, 2}}, 5 * 4096);
         v.records = slots({{2, RecordBuilder().build()}});
       }),
       "record 2 is not a record of the MFT's own file"},
      {"pieces that hold one cluster twice", with([](TestVolume& v) {
         v.runs = {{0, 10, 2}, {2, 30, 3}};
         v.record_zero =
             listed_record_zero({{0, 0}, {1, 2}}, {{0, 10, 2}}, 5 * 4096);
         v.records = slots({{2, extension(1, {{1, 30, 4}})}});
       }),
       "two runs of the MFT hold cluster 1 of its data"},
      {"an extension record that leaves a gap", with([](TestVolume& v) {
         v.runs = {{0, 10, 2}, {2, 30, 3}};
         v.record_zero =
             listed_record_zero({{0, 0}, {3, 2}}, {{0, 10, 2}}, 5 * 4096);
         v.records = slots({{2, extension(3, {{3, 30, 2}})}});
       }),
       "no run holds cluster 2 of its data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_mft(c.image).error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace trewint
