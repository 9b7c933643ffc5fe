/*
 * Inflates one zlib stream per call, checking its two header bytes and trailing checksum itself
 * and giving zlib only the raw deflate data between them.
 */
#include "evidence/ewf_inflater.h"

#include <cstring>
#include <new>

#include "evidence/ewf_format.h"

namespace trewint {

EwfInflater::EwfInflater() {
  // Zeroed allocator fields make zlib use its own malloc and free.
  std::memset(&stream_, 0, sizeof stream_);
  // Negative window bits select raw deflate, without header or checksum.
  ready_ = inflateInit2(&stream_, -kMaxWindowBits) == Z_OK;
  window_bits_ = kMaxWindowBits;
}
EwfInflater::~EwfInflater() {
  if (ready_) inflateEnd(&stream_);
}

std::optional<size_t> EwfInflater::run(const unsigned char* in, size_t in_size,
                                       unsigned char* out, size_t room) {
  if (!ready_) throw std::bad_alloc();
  // The header: deflate with a window of at most 32 KiB, the two bytes a
  // multiple of 31, no preset dictionary.
  if (in_size < 2 + 4) return std::nullopt;
  const unsigned method = in[0] & 0x0F;
  const int window_bits = (in[0] >> 4) + 8;
  // For example 0x78 0x9C: method 8, window 7 + 8 = 15 bits, and 0x789C = 30876 = 31 * 996.
  if (method != 8 || window_bits > kMaxWindowBits ||
      (in[0] << 8 | in[1]) % 31 != 0 || (in[1] & 0x20) != 0) {
    return std::nullopt;
  }
  if (window_bits != window_bits_) {
    if (inflateReset2(&stream_, -window_bits) != Z_OK) return std::nullopt;
    window_bits_ = window_bits;
  } else {
    inflateReset(&stream_);
  }
  stream_.next_in = const_cast<Bytef*>(in + 2);
  stream_.avail_in = static_cast<uInt>(in_size - 2);
  stream_.next_out = out;
  stream_.avail_out = static_cast<uInt>(room);
  if (inflate(&stream_, Z_FINISH) != Z_STREAM_END) return std::nullopt;
  const size_t length = static_cast<size_t>(stream_.total_out);
  // next_in now stands just past the deflate data, at the checksum, stored highest byte first.
  if (stream_.avail_in < 4) return std::nullopt;
  const unsigned char* sum = stream_.next_in;
  const uint32_t stored = uint32_t{sum[0]} << 24 | uint32_t{sum[1]} << 16 |
                          uint32_t{sum[2]} << 8 | sum[3];
  if (ewf_adler32(out, length) != stored) return std::nullopt;
  return length;
}

}  // namespace trewint
