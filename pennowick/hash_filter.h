// The hashed-window filter: the four bytes at each place (ASCII letters
// folded) are hashed and looked up in the prefix tables of the keywords,
// 16 places a step.  Serves any keywords; the fallback of the others.
#pragma once

#include <cstddef>

#include "pennowick/keyword_table.h"

namespace pennowick {

class HashFilter {
 public:
  explicit HashFilter(const KeywordTable& keywords) : keywords_(&keywords) {}

  // The first place in t[from, n) that holds a special byte or where a
  // keyword occurs with ASCII folding, or n.
  size_t next(const unsigned char* t, size_t from, size_t n) const;

 private:
  const KeywordTable* keywords_;
};

}  // namespace pennowick
