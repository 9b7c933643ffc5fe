// SHA-256 (FIPS 180-4), for the digest that goes on record with a copy.
// Where the processor has the SHA extensions (x86-64) the blocks are
// compressed with them; otherwise, or when turned off, by the portable
// code.  Both give the same digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();

  // Adds `data` to the message; any number of calls, of any sizes.
  void update(std::string_view data);

  // The digest of everything added.  The object is spent afterwards: call
  // reset() before hashing another message.
  Digest finish();

  void reset();

  // Bytes added so far.
  uint64_t size() const { return length_; }

 private:
  std::array<uint32_t, 8> state_;
  uint64_t length_ = 0;
  std::array<unsigned char, 64> pending_;  // a block not yet complete
  size_t pending_size_ = 0;
};

// Lower-case hexadecimal, two digits a byte.
std::string to_hex(const Sha256::Digest& digest);

// The digest of `data` in lower-case hexadecimal.
std::string sha256_hex(std::string_view data);

// The compression function, `blocks` 64-byte blocks at `data`: the
// portable form and the form with the SHA extensions (which only a
// processor that has them may run).  Exposed for the tests; which one
// runs is for use_sha_extensions() in common/cpu.h to say.
void sha256_blocks_portable(uint32_t state[8], const unsigned char* data,
                            size_t blocks);
void sha256_blocks_sha_ni(uint32_t state[8], const unsigned char* data,
                          size_t blocks);

}  // namespace common
