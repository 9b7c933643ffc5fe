// The obviously right matcher, for tests: lower-case the line and every
// keyword, try the keywords in list order with a plain search, map the
// position back.  The fast search is checked against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/unicode.h"
#include "pennowick/match.h"

namespace pennowick {

inline std::optional<Match> reference_find(
    const std::vector<std::string>& keywords, std::string_view line) {
  std::vector<uint32_t> index;
  std::u32string lowered = common::to_lower(common::decode_utf8(line), &index);
  for (size_t k = 0; k < keywords.size(); ++k) {
    std::u32string key = common::to_lower(common::decode_utf8(keywords[k]));
    for (size_t p = 0; p + key.size() <= lowered.size(); ++p) {
      if (lowered.compare(p, key.size(), key) == 0) {
        return Match{k, index[p], index[p + key.size() - 1] + size_t{1}};
      }
    }
  }
  return std::nullopt;
}

// The hit lines of a whole listing, the slow way: drop ill-formed bytes,
// split the lines, match each, cut the window in code points.  Lines are
// numbered from `first_line`.
inline std::vector<std::string> reference_hits(
    const std::vector<std::string>& keywords, std::string_view bytes,
    int64_t context, uint64_t first_line = 1) {
  std::vector<std::string> hits;
  std::string text = common::drop_invalid_utf8(bytes);
  std::vector<std::string_view> lines = common::split_lines(text);
  size_t c = context < 0 ? 0 : static_cast<size_t>(context);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::optional<Match> m = reference_find(keywords, lines[n]);
    if (!m) continue;
    std::u32string line = common::decode_utf8(lines[n]);
    size_t start = m->start > c ? m->start - c : 0;
    size_t end = std::min(line.size(), m->end + c);
    std::u32string_view window =
        start < end ? std::u32string_view(line).substr(start, end - start)
                    : std::u32string_view();
    hits.push_back("Line " + std::to_string(first_line + n) + ": ..." +
                   common::encode_utf8(common::trim(window)) + "...");
  }
  return hits;
}

}  // namespace pennowick
