#include "common/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"

namespace common {
namespace {

// Runs the body once with each form of the compression function the
// processor can run, and restores the default afterwards.
class Sha256Forms : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const bool default_form = use_sha_extensions();
    set_use_sha_extensions(GetParam());
    if (use_sha_extensions() != GetParam()) {
      set_use_sha_extensions(default_form);
      GTEST_SKIP() << "this processor has no SHA extensions";
    }
    restore_ = default_form;
  }
  void TearDown() override { set_use_sha_extensions(restore_); }

 private:
  bool restore_ = false;
};

INSTANTIATE_TEST_SUITE_P(Both, Sha256Forms, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& form) {
                           return form.param ? "ShaExtensions" : "Portable";
                         });

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST_P(Sha256Forms, StandardTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
       "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(c.message), c.digest)
        << "message of " << c.message.size()
        << " bytes: " << c.message.substr(0, 64);
  }
}

TEST_P(Sha256Forms, MillionAsInUnevenPieces) {
  Sha256 hash;
  size_t fed = 0;
  for (size_t piece = 1; fed < 1000000; piece = piece * 7 % 1000 + 1) {
    const size_t n = std::min(piece, 1000000 - fed);
    hash.update(std::string(n, 'a'));
    fed += n;
  }
  EXPECT_EQ(hash.size(), 1000000u);
  EXPECT_EQ(to_hex(hash.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A message cut in two anywhere hashes as the whole: the pending block and
// the padding at every position relative to a block's end.
TEST_P(Sha256Forms, AnySplitGivesTheDigestOfTheWhole) {
  for (size_t length : {55, 56, 63, 64, 65, 119, 120, 200}) {
    const std::string message =
        random_bytes(length, static_cast<uint32_t>(length));
    const std::string whole = sha256_hex(message);
    for (size_t cut = 0; cut <= length; ++cut) {
      Sha256 hash;
      hash.update(std::string_view(message).substr(0, cut));
      hash.update(std::string_view(message).substr(cut));
      EXPECT_EQ(to_hex(hash.finish()), whole)
          << "length " << length << ", cut at " << cut;
    }
  }
}

TEST_P(Sha256Forms, ResetStartsANewMessage) {
  Sha256 hash;
  hash.update("something else first");
  hash.finish();
  hash.reset();
  hash.update("abc");
  EXPECT_EQ(hash.size(), 3u);
  EXPECT_EQ(to_hex(hash.finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The two forms of the compression function agree from any state, over
// runs of several blocks (the state is carried from block to block in the
// form the SHA instructions keep it).
TEST(Sha256Compression, FormsAgreeFromAnyState) {
  if (!use_sha_extensions()) GTEST_SKIP() << "no SHA extensions here";
  std::mt19937 gen(12);
  for (size_t blocks : {1, 2, 3, 17}) {
    for (int trial = 0; trial < 20; ++trial) {
      const std::string data =
          random_bytes(64 * blocks, static_cast<uint32_t>(gen()));
      uint32_t portable[8], fast[8];
      for (uint32_t& word : portable) word = static_cast<uint32_t>(gen());
      std::memcpy(fast, portable, sizeof portable);
      auto bytes = reinterpret_cast<const unsigned char*>(data.data());
      sha256_blocks_portable(portable, bytes, blocks);
      sha256_blocks_sha_ni(fast, bytes, blocks);
      EXPECT_EQ(std::vector<uint32_t>(portable, portable + 8),
                std::vector<uint32_t>(fast, fast + 8))
          << blocks << " blocks, trial " << trial;
    }
  }
}

}  // namespace
}  // namespace common
