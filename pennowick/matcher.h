// Finding the keyword of a line: the first keyword of the list that occurs
// in the line, compared after the Unicode default lower-casing of both, and
// where its first occurrence stands.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class Matcher {
 public:
  virtual ~Matcher() = default;
  // Finds the match in one line of well-formed UTF-8 (without its line
  // end), or nullopt when no keyword occurs in it.
  virtual std::optional<Match> find(std::string_view line) = 0;
};

// The matcher for `keywords` (well-formed UTF-8, none empty).
std::unique_ptr<Matcher> make_matcher(const std::vector<std::string>& keywords);

}  // namespace pennowick
