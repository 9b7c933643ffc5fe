// Where a keyword matches in a line.
#pragma once

#include <cstddef>

namespace pennowick {

// A match, in code points of the line as read.  When the line holds a
// character whose lower-case form is longer (U+0130), the match found in the
// lower-cased line is mapped back: a match that starts or ends inside such a
// character's expansion covers the whole character.
struct Match {
  size_t keyword = 0;  // index in the keyword list
  size_t start = 0;    // first code point of the match
  size_t end = 0;      // one past its last code point
};

}  // namespace pennowick
