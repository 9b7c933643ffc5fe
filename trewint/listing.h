// The rows of the listing: one CSV line for each name and each named data
// stream of a file, RFC 4180 quoting, UTF-8.  Each row ends with the signs
// of its times (ntfs/time_signs.h) and, on a Zone.Identifier stream's row,
// the stream's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ntfs/file_entry.h"
#include "ntfs/folders.h"
#include "ntfs/record.h"

namespace trewint {

// The header row, without a line end.
extern const std::string_view kListingHeader;

// Appends `text` as one field: quoted, with its quotes doubled, when it
// holds a comma, a double quote, CR or LF; as it is otherwise.
void append_csv_field(std::string_view text, std::string& out);

// Appends `value` in decimal, as every number field of the listing, the
// journal file and the body file is written.
void append_number(uint64_t value, std::string& out);

// Appends the ZoneIdentifier field's text for stream `stream` (before
// quoting): its resident bytes read as Windows-1252, each CR and LF written
// as the two characters "\r" and "\n" so that the row stays one line;
// "(non-resident)" when its data is not in the record.
void append_zone_identifier_text(const StreamRow& stream, std::string& out);

// Whether a stream named `name` (UTF-16LE, `length` units) is the
// Zone.Identifier stream, in any letter case.
bool is_zone_identifier(const unsigned char* name, size_t length);

// The extension of `name`: from its last dot, dot included, when that dot is
// not its first character; empty otherwise.
std::string_view extension_of(std::string_view name);

// Builds rows; one per thread.
class RowWriter {
 public:
  // `folders` gives the parent paths; `line_end` ends each row; `scratch`
  // (which may come from an earlier writer of the same thread) is used by
  // the path walks.
  RowWriter(const FolderTable& folders, std::string_view line_end,
            PathScratch& scratch);

  // Appends the rows of the file whose base record is `record`, in slot
  // `entry`, described by `view`: one per listed name, or one without a
  // name for a record in use that has none (a record not in use that has
  // none gives no row at all), then one per named stream.  Returns the
  // number of rows.
  size_t append_rows(uint64_t entry, const Record& record, const FileView& view,
                     std::string& out);

 private:
  void append_row(uint64_t entry, const Record& record, const FileView& view,
                  const NameAttribute* name, std::string_view file_name,
                  uint64_t size, const StreamRow* stream, std::string& out);

  const FolderTable& folders_;
  std::string line_end_;
  PathScratch& scratch_;
  std::string name_;  // the current row's FileName
  std::string zone_;  // the current row's ZoneIdentifier
};

}  // namespace trewint
