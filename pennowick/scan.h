// The scan of the listing: every line that holds a keyword becomes a hit
// line "Line {n}: ...{snippet}...".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pennowick/hit_list.h"
#include "pennowick/matcher.h"

namespace pennowick {

// Scans the file at `mft_path` (UTF-8; ill-formed bytes are dropped) line
// by line, then creates or truncates `hits_path` and writes every hit line
// followed by the platform's line end.  Returns the hit list.  Throws
// common::InputError when the listing cannot be opened or read (nothing is
// written then) and common::OutputError when the hits file cannot be
// written.  A negative `context` counts as 0.
HitList search_mft(const std::string& mft_path,
                   const std::vector<std::string>& keywords,
                   const std::string& hits_path, int64_t context = 100);

// The hit list of the listing at `mft_path`, with the platform's line end
// after each hit line: the work of search_mft before the hits file is
// written.  The listing is read in blocks of `block_size` bytes by one
// thread and the blocks are searched by `threads` others (0: as many as
// the processor has cores, and none for a listing of under two blocks,
// which is then searched by the calling thread).  Any block size of 1 or
// more and any number of threads give the same result.
HitList find_hits(const std::string& mft_path,
                  const std::vector<std::string>& keywords, int64_t context,
                  size_t block_size = size_t{1} << 20, unsigned threads = 0);

// Calls `on_line(number, line)` for every line of the text read from
// `mft_path`, numbered from 1, after dropping ill-formed UTF-8; lines end at
// LF, CR LF or a lone CR.  The view is valid during the call only.
void for_each_line(const std::string& mft_path,
                   const std::function<void(uint64_t, std::string_view)>&
                       on_line);

// The hit line for line `number` (well-formed UTF-8) and its match: the
// window of `context` code points on each side of the match, cut from the
// line and trimmed.
std::string make_hit_line(uint64_t number, std::string_view line,
                          const Match& match, int64_t context);

}  // namespace pennowick
