// The rows of the listing: one CSV line for each name and each named data
// stream of a file, RFC 4180 quoting, UTF-8.  Each row ends with the signs
// of its times (ntfs/time_signs.h), on a Zone.Identifier stream's row the
// stream's text, and the row's source: "MFT" for the rows of the MFT's
// files, another for a name only a folder index or the change journal
// remembers.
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

// The Source of the MFT's rows.
inline constexpr std::string_view kMftSource = "MFT";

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

// A row for a name that no MFT row lists, from a folder index or the
// change journal: each column holds only what the source tells of it, the
// others are empty.
struct RememberedRow {
  FileReference file;
  bool directory = false;
  FileReference parent;
  std::string_view parent_path;        // as the listing writes paths
  std::string_view name;               // UTF-8
  const uint64_t* size = nullptr;      // FileSize, when known
  const uint64_t* times = nullptr;     // Created to LastAccess; 0: unknown
  const uint64_t* fn_times = nullptr;  // FnCreated to FnLastAccess
  std::string_view source;
};

// Appends the row of `row`, ended by `line_end`.
void append_remembered_row(const RememberedRow& row, std::string_view line_end,
                           std::string& out);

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
