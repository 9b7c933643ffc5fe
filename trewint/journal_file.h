// The journal file: one CSV row for each record of version 2 or 3 of the
// change journal, in the journal's order, quoted as the listing is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/byte_source.h"
#include "ntfs/attribute_data.h"
#include "ntfs/folders.h"
#include "ntfs/journal_folders.h"
#include "ntfs/usn_journal.h"

namespace trewint {

// The header row, without a line end.
extern const std::string_view kJournalHeader;

// Appends the row of `record`, ended by `line_end`: its time as the
// listing writes times, entry and sequence numbers of the file and its
// parent, the parent's path from `folders`, the name and its extension
// (none for a folder), the reasons and attributes by name, the USN, source
// info, security id, major version and the record's offset in $J.
void append_journal_row(const UsnRecord& record, JournalFolders& folders,
                        std::string_view line_end, std::string& out);

// Writes `lead`, then the rows of the journal file for the records in the
// `stored` stretches of `journal`, to `write`, in pieces, with parent
// paths from `folders`, which must have been given every record and
// finished.  Returns the counts of the reading.  Throws what `journal` or
// `write` throw.
UsnCounts write_journal_rows(ByteSource& journal,
                             const std::vector<ByteRange>& stored,
                             JournalFolders& folders, std::string_view line_end,
                             const std::function<void(std::string_view)>& write,
                             std::string_view lead = {});

// Writes the journal file of the records in the `stored` stretches of
// `journal` to `write`, in pieces: the header row, then the rows.  Reads
// the journal twice: first for the folders it names (JournalFolders),
// then for the rows, whose parent paths come from `mft_folders` first.
// Returns the counts of the second reading.  Throws what `journal` or
// `write` throw.
UsnCounts write_journal_file(
    ByteSource& journal, const std::vector<ByteRange>& stored,
    const FolderTable& mft_folders, std::string_view line_end,
    const std::function<void(std::string_view)>& write);

}  // namespace trewint
