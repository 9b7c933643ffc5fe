// The keyword list.
#pragma once

#include <string>
#include <vector>

namespace pennowick {

// Reads the keywords file (strict UTF-8): every line, trimmed, that is not
// empty is one keyword, in file order and in the case written; duplicates
// stay.  A byte-order mark is kept as part of the first line.  Throws
// common::InputError when the file cannot be read or is not UTF-8 (naming
// the byte offset).
std::vector<std::string> load_keywords(const std::string& path);

// The same rules applied to text already read.
std::vector<std::string> parse_keywords(const std::string& bytes,
                                        const std::string& file_name);

}  // namespace pennowick
