// A source read twice, where the first reading can keep the bytes it reads
// so that the second reads them from there: for a source that is dear to
// read twice (an evidence file whose chunks must be inflated).
#pragma once

#include <cstddef>
#include <cstdint>

#include "evidence/byte_source.h"

namespace trewint {

class KeptReading {
 public:
  virtual ~KeptReading() = default;
  // Keeps `size` bytes of the source read at `offset`, as read.  Called by
  // the first reading's threads at once, for parts in any order that do not
  // overlap.
  virtual void keep(uint64_t offset, const unsigned char* bytes,
                    size_t size) = 0;
  // What the second reading reads instead of the source: the kept bytes, of
  // which it reads the first `size`; or nullptr when some were not kept.
  virtual ByteSource* kept(uint64_t size) = 0;
};

}  // namespace trewint
