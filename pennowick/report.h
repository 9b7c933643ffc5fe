// The hits report: one self-contained HTML page listing every hit line in
// an editable table, with the review script at its end.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pennowick/hit_list.h"

namespace pennowick {

// What the page shows beside the hits to help the review: the keywords,
// each with the number of hit lines that hold it (counted in the page), and
// the first line of the listing, which names its columns when it has them.
struct ReviewAids {
  std::vector<std::string> keywords;  // as loaded, duplicates included
  std::string listing_head;           // UTF-8, without its line end
};

// Takes each consecutive part of a page, in order.
using PageWriter = std::function<void(std::string_view)>;

// Hit lines whose rows are built and written at a time, by one thread:
// few enough that the rows (about twice as many bytes) are still in the
// second-level cache when they are written, and that the buffers the
// threads build in, fresh memory the first time, stay small.
inline constexpr size_t kPageChunkBytes = size_t{1} << 18;

// Writes the page for `hits`, with `eol` after every line, through `write`
// as it is built: never the whole page at once, but its head, runs of rows
// of about `chunk_bytes` of hit lines each, and its tail, in order.  The
// rows are built by `threads` threads (0: as many as the processor has
// cores), each into one buffer of its own that it reuses; only one calls
// `write` at a time.  What `write` throws ends the writing and is thrown
// from here.  `aids` are shown above the table.
void write_html(const HitList& hits, std::string_view eol,
                const PageWriter& write, unsigned threads = 0,
                size_t chunk_bytes = kPageChunkBytes,
                const ReviewAids& aids = {});

// The page write_html writes, as one string.
std::string build_html(const HitList& hits, std::string_view eol,
                       unsigned threads = 0,
                       size_t chunk_bytes = kPageChunkBytes,
                       const ReviewAids& aids = {});

// Writes the page to `output_path` (created or truncated) as it is built,
// with the platform's line end.  Throws common::OutputError when it cannot
// be written.
void generate_html(const HitList& hits, const std::string& output_path,
                   const ReviewAids& aids = {});

// The first line of the listing at `path` (up to its first CR or LF, at
// most kListingHeadBytes bytes), with bytes that are not UTF-8 dropped.
// Empty when the file is empty, is not a regular file (a pipe is not read
// twice) or cannot be read: the page then shows no such line.
inline constexpr size_t kListingHeadBytes = 4096;
std::string read_listing_head(const std::string& path);

// Replaces & < > " ' by character references.
std::string escape_html(std::string_view text);

}  // namespace pennowick
