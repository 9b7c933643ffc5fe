// The whole run over an MFT: a first pass that keeps its folders and
// extension records, a second that writes a row for every name and named
// stream, in entry order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "evidence/kept_reading.h"
#include "ntfs/folders.h"
#include "ntfs/mft_file.h"
#include "trewint/remembered_names.h"

namespace trewint {

struct ListingCounts {
  uint64_t slots = 0;       // whole record slots
  uint64_t damaged = 0;     // slots neither all zero nor readable
  uint64_t rows = 0;        // rows below the header
  uint64_t body_lines = 0;  // lines of the body file, when one is written
  IndexRowCounts index;     // the folder indexes' share, when read
};

// Where the first pass hands the MFT's bytes, as read, for a copy.
class CopySink {
 public:
  virtual ~CopySink() = default;
  // A buffer for a part to be read into: one the copy is done with, or an
  // empty one.  Threads may call it at once.
  virtual std::vector<unsigned char> spare() = 0;
  // Whether add() would take a part now without waiting.
  virtual bool has_room() = 0;
  // Takes the next part of the bytes, in the buffer it was read into.
  // Called from one thread, in order; may wait while the copy catches up.
  // Throws what the copy throws.
  virtual void add(std::vector<unsigned char> part) = 0;
};

// What the listing's passes find on their way, for the other outputs.
struct ListingFinds {
  FolderTable folders;  // the MFT's folders, as the rows' paths use them
  // The lowest slot that holds $Extend\$UsnJrnl (is_usn_journal).
  std::optional<uint64_t> usn_journal;
  MftNames names;  // the names the MFT's rows list
  // Called, when set, once the MFT's rows are written and the fields above
  // are final, before the folder indexes' rows: what else needs them may
  // start beside those.
  std::function<void(const ListingFinds&)> on_mft_rows;
};

// Writes the listing of the MFT in `source` (with the layout check_mft
// gave) to `write`, which receives it in pieces in order: the header row,
// then the rows, each ended by `line_end`.  Uses up to `threads` threads.
// When `copy` is set, it receives every byte of `source` as read, in order
// (the bytes after the last whole record at its end), in the buffers the
// listing read them into, left as read: a copy of the MFT costs no read or
// copy in memory of its own.  The first pass hands it what it takes
// without waiting; when the second pass reads `source` again (no `again`),
// that pass hands it the rest, so that the listing waits for a slow copy
// only there; otherwise the first pass hands it all.  When
// `again` is set, the first pass hands it every record slot it reads, and the
// second reads what it kept where it kept them all.  When `write_body` is
// set, it receives the body file of the same names (trewint/body_file.h),
// in pieces in order, each line ended by LF (kBodyLineEnd), on a thread of
// its own.  When `finds` is set, it receives the folder table, the names
// the rows list and where the change journal is, and its on_mft_rows is
// called.  When `indexes` is set, the rows of the MFT are followed by
// those of the folder indexes' names that no MFT row lists
// (write_index_rows).  Throws what `source`, `write`, `write_body` or
// `copy` throw.
ListingCounts write_listing(
    ByteSource& source, const MftLayout& layout, std::string_view line_end,
    unsigned threads, const std::function<void(std::string_view)>& write,
    CopySink* copy = nullptr, KeptReading* again = nullptr,
    const std::function<void(std::string_view)>& write_body = {},
    ListingFinds* finds = nullptr, const IndexReading* indexes = nullptr);

}  // namespace trewint
