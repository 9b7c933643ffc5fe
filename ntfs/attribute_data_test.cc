#include "ntfs/attribute_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"

namespace trewint {
namespace {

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
  all.resize(data->read_at(0, all.data(), all.size()));
  EXPECT_EQ(all, std::string(16, 'd') + std::string(32, '\0') +
                     std::string(16, 'g') + std::string(6, 'h') +
                     std::string(20, '\0'));
  // Reads that start inside a run and cross into others.
  std::string part(20, '?');
  EXPECT_EQ(data->read_at(60, part.data(), part.size()), 20u);
  EXPECT_EQ(part,
            std::string(4, 'g') + std::string(6, 'h') + std::string(10, '\0'));

  runs.runs.push_back(trewint::Run{6, 7, 2});
  runs.data_size = 200;
  EXPECT_THROW(attribute_data(source, runs, 16, "the test file"),
               common::InputError);
}

}  // namespace
}  // namespace trewint
