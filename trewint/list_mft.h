// The whole run over an MFT: a first pass that keeps its folders and
// extension records, a second that writes a row for every name and named
// stream, in entry order.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "evidence/kept_reading.h"
#include "ntfs/mft_file.h"

namespace trewint {

struct ListingCounts {
  uint64_t slots = 0;    // whole record slots
  uint64_t damaged = 0;  // slots neither all zero nor readable
  uint64_t rows = 0;     // rows below the header
};

// Writes the listing of the MFT in `source` (with the layout check_mft
// gave) to `write`, which receives it in pieces in order: the header row,
// then the rows, each ended by `line_end`.  Uses up to `threads` threads.
// When `copy` is set, it receives every byte of `source` as read, in order,
// during the first pass (the bytes after the last whole record at its end),
// so that a copy of the MFT costs no read of its own.  When `again` is
// set, the first pass hands it every record slot it reads, and the second
// reads what it kept where it kept them all.  Throws what `source`,
// `write` or `copy` throw.
ListingCounts write_listing(
    ByteSource& source, const MftLayout& layout, std::string_view line_end,
    unsigned threads, const std::function<void(std::string_view)>& write,
    const std::function<void(std::string_view)>& copy = {},
    KeptReading* again = nullptr);

}  // namespace trewint
