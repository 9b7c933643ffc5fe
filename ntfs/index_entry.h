// The entries of a folder's $I30 index, each a $FILE_NAME copy of a file
// in the folder: walked where the index says they are, and carved from
// the bytes past the used part of a block or record, where old entries
// stay behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ntfs/record.h"

namespace trewint {

// Where an entry was found.
enum class IndexPlace : uint8_t {
  kRoot,         // the folder's $INDEX_ROOT
  kBlock,        // an INDX block of its $INDEX_ALLOCATION
  kRecordSlack,  // past the used part of the folder's MFT record
};

// The flag a folder's $FILE_NAME has in IndexEntry::attributes.
inline constexpr uint32_t kNameIndexPresent = 0x10000000;

struct IndexEntry {
  FileReference file;  // the file the entry names
  // The $FILE_NAME: parent, the four times, name space and name (whose
  // text lies in the buffer read, valid while the entry is handed on).
  NameAttribute name;
  uint64_t allocated_size = 0;
  uint64_t data_size = 0;
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits the $FILE_NAME keeps
  // False for an entry of a live folder's index where the index says it
  // is; true for one carved from bytes the index no longer uses (and for
  // every entry of a folder whose record is not in use).
  bool carved = false;
  IndexPlace place = IndexPlace::kRoot;
  // The entry's first byte: in the folder's record for kRoot and
  // kRecordSlack, in the $INDEX_ALLOCATION's data for kBlock.
  uint64_t offset = 0;
};

// Times after 2200 (FILETIME of 2201-01-01) are taken for damage.
inline constexpr uint64_t kLatestPlausibleTime = 189341280000000000ull;

// Called with each entry found and the offset of its first byte in the
// bytes looked at.
using EachIndexEntry = std::function<void(const IndexEntry&, size_t)>;

// Reads the index entry at bytes[at, end) into `entry` (file, name, sizes,
// attributes; the rest left as it was).  Returns the entry's length, or 0
// when it has no name (the last entry of a node) or does not hold: its
// length is not a multiple of 8, its key is shorter than its $FILE_NAME or
// longer than the entry, or the $FILE_NAME runs past `end`.  The rest of
// the entry may run past `end`.
size_t read_index_entry(const unsigned char* bytes, size_t at, size_t end,
                        IndexEntry& entry);

// Walks the entries of an index node in bytes[at, end) (the node's used
// part) in order, calling `each` for each up to the last.  Returns `end`
// when it reached the last entry, else the offset of the entry that does
// not hold (read_index_entry, or its length past `end`).
size_t walk_index_entries(const unsigned char* bytes, size_t at, size_t end,
                          IndexEntry& entry, const EachIndexEntry& each);

// Whether the $FILE_NAME of `entry`, carved from the bytes of folder
// `folder`, is plausible: its parent is that folder (for a folder not in
// use, `folder.sequence` or the one before it, as freeing the record
// counts it up), its name space one of the four, its name not empty and
// valid UTF-16 (no unpaired surrogate) without U+0000 or '/', and its
// four times no later than 2200.
bool plausible_file_name(const IndexEntry& entry, FileReference folder,
                         bool folder_in_use);

// Carves entries from bytes[at, end): at each 8-byte step (counted from
// `bytes`) where an entry reads (read_index_entry) and is plausible, calls
// `each` and goes on past its name.  Returns how many it found.
size_t carve_index_entries(const unsigned char* bytes, size_t at, size_t end,
                           FileReference folder, bool folder_in_use,
                           IndexEntry& entry, const EachIndexEntry& each);

}  // namespace trewint
