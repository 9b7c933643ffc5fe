// The hits report: one self-contained HTML page listing every hit line in
// an editable table, with the review script at its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pennowick {

// Builds the page for `hits` with `eol` after every line.
std::string build_html(const std::vector<std::string>& hits,
                       std::string_view eol);

// Builds the page and writes it to `output_path` in one go (created or
// truncated), with the platform's line end.  Throws common::OutputError
// when it cannot be written.
void generate_html(const std::vector<std::string>& hits,
                   const std::string& output_path);

// Replaces & < > " ' by character references.
std::string escape_html(std::string_view text);

}  // namespace pennowick
