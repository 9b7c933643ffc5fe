// The names a volume remembers beyond its files' own: entries of folder
// indexes and names in the change journal that no MFT row lists.  Each is
// known by its key (the file, its parent and the name); the MFT's rows are
// gathered as keys while they are written, and a name from elsewhere is
// listed only when its key is not among them, once per source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/byte_source.h"
#include "ntfs/file_entry.h"
#include "ntfs/folder_index.h"
#include "ntfs/folders.h"
#include "ntfs/journal_folders.h"
#include "ntfs/record.h"
#include "ntfs/usn_journal.h"

namespace trewint {

// A name of a file: its reference exactly, and a 64-bit hash of the
// reference, the parent's reference and the name's UTF-16 code units.  Two
// names of one file that differ share a key only by a hash collision, some
// 2^-64 for a pair.
struct NameKey {
  uint64_t hash = 0;
  uint64_t file = 0;  // raw_reference of the file
  bool operator==(const NameKey&) const = default;
};

struct NameKeyHash {
  size_t operator()(const NameKey& k) const {
    return static_cast<size_t>(k.hash);
  }
};

// The key of name `name` (UTF-16LE, `units` code units) of `file` in
// folder `parent`.
NameKey name_key(FileReference file, FileReference parent,
                 const unsigned char* name, size_t units);

// The names the MFT's rows list, by entry number: a slot's first name is
// found in one read, any others (a hard link's, a freed record's second
// sequence) in a short search, made only for a slot marked as having
// them.  Each is kept as 63 bits of its key's hash, which covers the
// file's whole reference, its folder and its name: two names of one slot
// would have to share those bits to be taken for one.  Some 8 bytes a
// slot.
class MftNames {
 public:
  // Appends to `keys` the key of each name that the rows of the file in
  // slot `entry` (base record `record`, view `view`) list, with the
  // record's sequence number, and for a record not in use also with the
  // one before freeing: its folders' indexes and the journal name the
  // file by that one.
  static void collect(uint64_t entry, const Record& record,
                      const FileView& view, std::vector<NameKey>& keys);

  // Takes keys collect() gave.
  void add(const std::vector<NameKey>& keys);
  // Prepares lists(); call once after the last add.
  void finish();
  // Whether a row of the MFT lists `key`.  Safe from several threads.
  bool lists(const NameKey& key) const;

 private:
  static constexpr uint64_t kEntryBits = 0xFFFFFFFFFFFFull;
  // By entry: its first key's hash (kept_hash), its low bit set when the
  // slot has more names; 0 for none.
  std::vector<uint64_t> first_;
  std::vector<NameKey> more_;  // the others, `file` the entry alone
};

// Where a name other than the MFT's comes from: the Source column.
inline constexpr std::string_view kIndexSource = "$I30";
inline constexpr std::string_view kIndexSlackSource = "$I30 slack";
inline constexpr std::string_view kJournalSource = "$UsnJrnl";

// What the listing reads the folder indexes with: the volume the MFT lies
// on (null for a raw MFT alone: then only each index's root and the
// slack of the folders' records are read) and its cluster size.
struct IndexReading {
  ByteSource* volume = nullptr;
  uint32_t cluster_size = 0;
};

struct IndexRowCounts {
  IndexCounts read;   // what the reader found
  uint64_t rows = 0;  // rows written: names no MFT row lists
};

// Writes a row for each entry of the folder indexes whose name no MFT row
// lists (`names`), once for each source ("$I30" for a live entry, "$I30
// slack" for a carved one) and key: the folders of `folders` (slots of
// base records with the directory flag, ascending) each in turn, their
// entries in the order the index reader finds them.  Reads each folder's
// record from `mft` (of `record_size`-byte records) again.  Paths from
// `table`.  Uses up to `threads` threads; `write` receives the rows in
// pieces, in order, each ended by `line_end`.  Throws what the sources
// and `write` throw.
IndexRowCounts write_index_rows(
    ByteSource& mft, uint32_t record_size, const IndexReading& reading,
    const std::vector<uint64_t>& folders, const FolderTable& table,
    const MftNames& names, std::string_view line_end, unsigned threads,
    const std::function<void(std::string_view)>& write);

// The journal's names that no MFT row lists, gathered over one reading of
// the journal; their rows are written once the journal's folders are
// known.  Memory grows with those names, not with the records.
class JournalNames {
 public:
  explicit JournalNames(const MftNames& mft) : mft_(mft) {}

  // Takes a record of version 2 or 3, in journal order.
  void note(const UsnRecord& record);

  size_t size() const { return names_.size(); }

  // Appends to `out` a row for each name, in the order of the names'
  // first records: Created the time of the first record that saw the
  // file created (USN_REASON_FILE_CREATE) under a name listed here,
  // LastModified the time of the name's last record; ParentPath from
  // `folders` (finished).  Calls flush(out) whenever `out` has grown past a
  // few hundred kilobytes, and leaves the rest in `out`.
  void append_rows(JournalFolders& folders, std::string_view line_end,
                   std::string& out,
                   const std::function<void(std::string&)>& flush);

 private:
  static constexpr uint32_t kListed = 0xFFFFFFFF;  // also: an empty slot
  struct Name {
    NameKey key;
    FileReference file;
    FileReference parent;
    size_t text_offset = 0;  // its UTF-8 text in text_
    uint32_t text_size = 0;
    bool directory = false;
    uint64_t last = 0;        // the time of its last record
    uint64_t created_at = 0;  // its first creation's record, counted from 1
    uint64_t created = 0;     // and that record's time
  };
  // The name of `key`, added (with `added` set) when it is new.
  uint32_t find_or_add(const NameKey& key, bool& added);

  const MftNames& mft_;
  bool has_last_ = false;  // the last record's key and its name, or kListed
  NameKey last_key_;
  uint32_t last_ = kListed;
  uint64_t records_ = 0;
  std::vector<Name> names_;
  std::string text_;
  // Open addressing by the key's hash: indexes into names_, or kListed.
  std::vector<uint32_t> slots_;
};

}  // namespace trewint
