#include "pennowick/keywords.h"

#include "common/platform.h"
#include "common/text.h"

namespace pennowick {

std::vector<std::string> parse_keywords(const std::string& bytes,
                                        const std::string& file_name) {
  common::require_utf8(bytes, file_name);
  std::vector<std::string> keywords;
  for (std::string_view line : common::split_lines(bytes)) {
    std::string_view keyword = common::trim(line);
    if (!keyword.empty()) keywords.emplace_back(keyword);
  }
  return keywords;
}

std::vector<std::string> load_keywords(const std::string& path) {
  return parse_keywords(common::read_file(path), path);
}

}  // namespace pennowick
