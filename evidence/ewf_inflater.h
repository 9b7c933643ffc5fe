// Inflating the compressed chunks of an EWF image.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <optional>

namespace trewint {

// One zlib stream per thread, reset for each chunk.  The stream's header
// and its Adler-32 are read here and the deflate data between them inflated
// raw, so that the check runs through the faster ewf_adler32.
class EwfInflater {
 public:
  EwfInflater();
  ~EwfInflater();
  EwfInflater(const EwfInflater&) = delete;
  EwfInflater& operator=(const EwfInflater&) = delete;

  // Inflates the zlib stream `in` into `out`; the length that came out, or
  // nullopt when the stream is broken, fails its check or does not end
  // within `room` bytes.
  std::optional<size_t> run(const unsigned char* in, size_t in_size,
                            unsigned char* out, size_t room);

 private:
  static constexpr int kMaxWindowBits = 15;
  z_stream stream_;
  bool ready_ = false;
  int window_bits_ = 0;
};

}  // namespace trewint
