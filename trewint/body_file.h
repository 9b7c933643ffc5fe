// The body file: every name of the listing as timeline lines in the form
// sleuthkit's fls -m writes and mactime reads,
//   MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime
// one line for each name's $FILE_NAME times and one for each of its
// streams (the unnamed $DATA, named $DATA, $INDEX_ROOT) with the
// $STANDARD_INFORMATION times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntfs/file_entry.h"
#include "ntfs/folders.h"
#include "ntfs/record.h"
#include "trewint/copy_pipeline.h"

namespace trewint {

// The body file's line end, on every system: mactime strips LF alone, and
// reads a line ending in CR LF whose times are all zero as one at
// 0000-00-00; LF is what it and other timeline tools read everywhere.
inline constexpr std::string_view kBodyLineEnd = "\n";

// The body file's paths: "/Users/Public" (the root's own path is "/"),
// and a name whose folder cannot be found under "/$OrphanFiles", as fls
// puts them.
inline constexpr PathForm kBodyPath{"", '/', "/$OrphanFiles"};

// Builds body lines; one per thread.
class BodyWriter {
 public:
  // `folders` must have been finished with kBodyPath as its second form;
  // `line_end` ends each line; `scratch` as for RowWriter.
  BodyWriter(const FolderTable& folders, std::string_view line_end,
             PathScratch& scratch);

  // Appends the lines of the file whose base record is `record`, in slot
  // `entry`, described by `view`: for each name the listing gives a row,
  // its $FILE_NAME line and then a line for each stream, or one line
  // without a stream when it has none.  A record without a name has no
  // lines.  Returns the number of lines.
  size_t append_lines(uint64_t entry, const Record& record,
                      const FileView& view, std::string& out);

 private:
  // `times` is "|atime|mtime|ctime|crtime".
  void append_line(uint64_t entry, uint32_t type, int id, uint64_t size,
                   std::string_view times, std::string_view suffix,
                   std::string& out);

  const FolderTable& folders_;
  std::string line_end_;
  PathScratch& scratch_;
  std::string path_;      // the current name's path, as written
  std::string mode_;      // the current file's "|mode|UID|GID|"
  std::string extra_;     // a stream's ":name"
  std::string name_;      // a name's path before it is made safe for a line
  std::string si_times_;  // the file's $STANDARD_INFORMATION times, as written
  std::string fn_times_;  // the current name's $FILE_NAME times
  bool deleted_ = false;
  size_t lines_ = 0;
};

// Hands the body file's text, piece by piece and in order, to `write` on a
// thread of its own, so that the thread that writes the listing does not
// wait for it; each piece's memory comes back for the pieces after it.
class BodyOutput {
 public:
  // Starts the thread; at most `max_waiting` pieces (at least 1) wait for
  // it.  Where no thread can be started, add() writes each piece itself.
  // Destroyed unfinished, it drops the pieces not yet written.
  explicit BodyOutput(std::function<void(std::string_view)> write,
                      size_t max_waiting = 4)
      : pieces_({std::move(write)}, max_waiting) {}

  // Takes `text` to be written after the pieces before it and leaves in
  // its place an empty string, which may hold the memory of a piece
  // already written.  Waits while `max_waiting` pieces wait.  Throws the
  // first failure of `write`, after which nothing more is written.
  void add(std::string& text) {
    std::string next = pieces_.spare();
    pieces_.add(std::move(text));
    text = std::move(next);
    text.clear();
  }
  // Waits until every piece is written and ends the thread.  Throws the
  // first failure of `write` (again on each call).  No piece may be added
  // afterwards.
  void finish() { pieces_.finish(); }

 private:
  Pipeline<std::string> pieces_;
};

}  // namespace trewint
