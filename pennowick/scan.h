// The scan of the listing: every line that holds a keyword becomes a hit
// line of the hit list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pennowick/hit_list.h"
#include "pennowick/keyword_search.h"

namespace pennowick {

// The listing is read and searched in blocks of this many bytes.
inline constexpr size_t kBlockSize = size_t{1} << 18;

struct ScanOptions {
  // Bytes a block (any size of 1 or more gives the same result).
  size_t block_size = kBlockSize;
  // Threads that search the blocks: 0 for as many as the processor has
  // cores, and none for a listing of under two blocks, which is then
  // searched by the calling thread.  Any number gives the same result.
  unsigned threads = 0;
  // The candidate filter of the keyword search (all give the same result).
  CandidateFilter filter = CandidateFilter::kAutomatic;
};

// Scans the file at `mft_path` (UTF-8; ill-formed bytes are dropped) line
// by line, then creates or truncates `hits_path` and writes every hit line
// followed by the platform's line end.  Returns the hit list.  Throws
// common::InputError when the listing cannot be opened or read (nothing is
// written then) and common::OutputError when the hits file cannot be
// written.  A negative `context` counts as 0.
HitList search_mft(const std::string& mft_path,
                   const std::vector<std::string>& keywords,
                   const std::string& hits_path, int64_t context);

// The hit list of the listing at `mft_path`, with the platform's line end
// after each hit line: the work of search_mft before the hits file is
// written.  The listing is read and searched in blocks, by threads as
// `options` say; the keywords are compiled once, for all of them.
// Throws as search_mft does, and std::invalid_argument when
// options.filter cannot serve the keywords (KeywordSearch::can_serve).
HitList find_hits(const std::string& mft_path,
                  const std::vector<std::string>& keywords, int64_t context,
                  const ScanOptions& options = {});

// The hit list of a listing held in memory, `listing` its bytes: what
// find_hits gives for a file of those bytes, searched the same way (in
// blocks, by threads as `options` say), with no file read.
HitList find_hits_in_memory(std::string_view listing,
                            const std::vector<std::string>& keywords,
                            int64_t context, const ScanOptions& options = {});

// Creates or truncates `hits_path` and writes the text of `hits` (every
// hit line and its line end).  Throws common::OutputError when it cannot be
// written.
void write_hits_file(const HitList& hits, const std::string& hits_path);

}  // namespace pennowick
