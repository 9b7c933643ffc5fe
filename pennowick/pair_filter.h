// The byte-pair filter, for a few keywords: two of the rarest bytes of each
// ASCII keyword, at their offsets in it, compared 16 places at a time, and
// runs of 64 places with no pair and no byte >= 0x80 skipped 16 or 32 bytes
// a step.  Serves any keywords (a keyword that is not ASCII can only occur
// on a line with a special byte), but costs two comparisons a keyword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pennowick/keyword_table.h"

namespace pennowick {

class PairFilter {
 public:
  // Picks the pairs; whether the skipping loop may use AVX2 is settled
  // here, by common::use_avx2.
  explicit PairFilter(const KeywordTable& keywords);

  // The first place in t[from, n) that holds a special byte or where a
  // keyword occurs with ASCII folding, or n.
  size_t next(const unsigned char* t, size_t from, size_t n) const;

 private:
  struct Probe {
    uint32_t offset1, offset2;
    uint8_t byte1, byte2;  // lower-case
    uint8_t fold1, fold2;  // 0x20 for letters, else 0
  };

  const KeywordTable* keywords_;
  std::vector<Probe> probes_;
  size_t reach_ = 0;  // bytes a probe reads past its place
  bool avx2_;
};

}  // namespace pennowick
