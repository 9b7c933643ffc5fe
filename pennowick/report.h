// The hits report: one self-contained HTML page listing every hit line in
// an editable table, with the review script at its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pennowick/hit_list.h"

namespace pennowick {

// Builds the page for `hits` with `eol` after every line; the rows are
// built by `threads` threads (0: as many as the processor has cores).
std::string build_html(const HitList& hits, std::string_view eol,
                       unsigned threads = 0);

// Builds the page and writes it to `output_path` in one go (created or
// truncated), with the platform's line end.  Throws common::OutputError
// when it cannot be written.
void generate_html(const HitList& hits, const std::string& output_path);

// Replaces & < > " ' by character references.
std::string escape_html(std::string_view text);

}  // namespace pennowick
