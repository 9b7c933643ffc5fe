/*
 * Decodes hand-written run lists and compares either the runs, printed as text, or the message of
 * the failure. A second test sends runs through the test encoder and back: it shows that the two
 * agree, while the table fixes the byte format on its own.
 */
#include "ntfs/run_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/testing/volume_builder.h"

namespace trewint {
namespace {

// Takes int so that values such as 0xF6 need no cast, and keeps zero bytes, which would end a C
// string.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// A sparse run shows the word in place of its lcn, so that field is not compared for it.
std::string show(const std::vector<trewint::Run>& runs) {
  std::string s;
  for (const trewint::Run& r : runs) {
    s += "[" + std::to_string(r.vcn) + " " +
         (r.sparse ? std::string("sparse") : std::to_string(r.lcn)) + " " +
         std::to_string(r.length) + "]";
  }
  return s;
}

// In the case with steps forward and back, 0x21 announces one length byte and two step bytes:
// 0x0100 is 256, so the second run starts at 10 + 256 = 266, and 0xF6, or -10, takes the third
// back to 256. The data clusters add up as 0, 4 and 12.
TEST(RunListTest, DecodesPairsOrSaysWhatIsWrong) {
  const struct {
    const char* what;
    std::string pairs;
    uint64_t first_vcn;
    std::string runs;  // expected, when `error` is empty
    std::string error;
  } cases[] = {
      {"empty list", bytes({0}), 0, "", ""},
      {"one run", bytes({0x11, 4, 10, 0}), 0, "[0 10 4]", ""},
      {"steps forward and back",
       bytes({0x11, 4, 10, 0x21, 8, 0x00, 0x01, 0x11, 2, 0xF6, 0}), 0,
       "[0 10 4][4 266 8][12 256 2]", ""},
      {"sparse run keeps the LCN", bytes({0x11, 4, 10, 0x01, 3, 0x11, 1, 5, 0}),
       0, "[0 10 4][4 sparse 3][7 15 1]", ""},
      {"starts at a later VCN", bytes({0x11, 4, 10, 0}), 100, "[100 10 4]", ""},
      {"length with its top bit set needs another byte",
       bytes({0x12, 0x80, 0x00, 10, 0}), 0, "[0 10 128]", ""},
      {"eight-byte fields",
       bytes({0x88, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}), 0,
       "[0 7 1]", ""},
      {"no end", bytes({0x11, 4, 10}), 0, "", "the run list has no end"},
      {"nothing at all", "", 0, "", "the run list has no end"},
      {"pair cut short", bytes({0x21, 4, 10}), 0, "",
       "the run list runs past its attribute"},
      {"zero-length run", bytes({0x11, 0, 10, 0}), 0, "",
       "run 1 has a length of 0 clusters"},
      {"negative length", bytes({0x11, 0xFF, 10, 0}), 0, "",
       "run 1 has a length of -1 clusters"},
      {"no length bytes", bytes({0x10, 10, 0}), 0, "",
       "run 1 has a bad header byte 16"},
      {"nine offset bytes", bytes({0x91, 1, 0}), 0, "",
       "run 1 has a bad header byte 145"},
      {"LCN below zero", bytes({0x11, 4, 10, 0x11, 4, 0xF0, 0}), 0, "",
       "run 2 starts outside any volume"},
      {"LCN past 2^62", bytes({0x81, 1, 0, 0, 0, 0, 0, 0, 0, 0x50, 0}), 0, "",
       "run 1 starts outside any volume"},
      {"VCNs past 2^62", bytes({0x81, 1, 0, 0, 0, 0, 0, 0, 0, 0x40, 0}),
       uint64_t{1} << 62, "", "the runs pass 2^62 clusters"},
  };
  for (const auto& c : cases) {
    std::vector<trewint::Run> runs;
    std::string why;
    const bool ok =
        decode_run_list(reinterpret_cast<const unsigned char*>(c.pairs.data()),
                        c.pairs.size(), c.first_vcn, runs, why);
    EXPECT_EQ(ok, c.error.empty()) << c.what << ": " << why;
    if (ok) {
      EXPECT_EQ(show(runs), c.runs) << c.what;
    } else {
      // Runs appended before the failure are not compared.
      EXPECT_EQ(why, c.error) << c.what;
    }
  }
}

TEST(RunListTest, ReadsWhatTheTestEncoderWrites) {
  // Each vcn has to be the sum of the lengths before it, as the decoder works it out: 21 + 70000 =
  // 70021. The step from 1000 to 3 is negative and reaches across a sparse run.
  const std::vector<trewint::Run> runs = {{0, 1000, 16, false},
                                          {16, 0, 5, true},
                                          {21, 3, 70000, false},
                                          {70021, uint64_t{1} << 40, 1, false}};
  const std::string pairs = testing::encode_runs(runs);
  std::vector<trewint::Run> back;
  std::string why;
  ASSERT_TRUE(
      decode_run_list(reinterpret_cast<const unsigned char*>(pairs.data()),
                      pairs.size(), 0, back, why))
      << why;
  EXPECT_EQ(show(back), show(runs));
}

}  // namespace
}  // namespace trewint
