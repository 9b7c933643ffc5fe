// A folder's $I30 index read whole: the entries of its $INDEX_ROOT and of
// the INDX blocks of its $INDEX_ALLOCATION, and the entries carved from
// what the index no longer uses: past the used part of each block, in
// blocks its $BITMAP marks free, and past the used part of the folder's
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "evidence/byte_source.h"
#include "ntfs/index_entry.h"
#include "ntfs/mft_file.h"

namespace trewint {

struct IndexCounts {
  uint64_t folders = 0;  // folder records read
  uint64_t entries = 0;  // entries handed on, carved ones included
  uint64_t carved = 0;   // of them carved
  uint64_t blocks = 0;   // INDX blocks read whole (fixups applied)
  // Blocks the $BITMAP marks in use that do not read (no INDX signature,
  // fixups that do not match, another block's VCN, a broken header) or
  // whose entries stop before their last; and folders whose index
  // attributes do not hold (a broken run list or attribute list, a block
  // size out of range).
  uint64_t damaged = 0;
};

// Called with each entry of a folder's index.
using IndexEntrySink = std::function<void(const IndexEntry&)>;

// Reads folder indexes.  One reader a thread; readers may share sources.
class FolderIndexReader {
 public:
  // `mft` holds the MFT's records of `record_size` bytes (extension
  // records are read from it).  `volume` is the NTFS volume with
  // `cluster_size`-byte clusters, or null when only the MFT is at hand:
  // then the $INDEX_ALLOCATION and a non-resident attribute list are not
  // read, and only the $INDEX_ROOT and the record's slack are.
  FolderIndexReader(ByteSource* volume, uint32_t cluster_size, ByteSource& mft,
                    uint32_t record_size);

  // Reads the index of the folder in base record `entry`, whose
  // `record_size` bytes at `record` are readable as parse_record leaves
  // them (fixups applied), with the directory flag.  Calls `each` for
  // every entry found, in the order found (the root, the blocks in VCN
  // order, the record's slack), except a DOS name (name space 2) of a
  // file with another entry in this folder's index, live or carved; those
  // DOS names that stay come last.  Entries of a folder whose record is
  // not in use all count as carved.  Carved entries may repeat live ones
  // (a block split leaves copies of the entries it moved) or each other.  A
  // part of the index that does not read is counted as damaged and skipped.
  // Memory: a block, a word for each file named in the folder and the DOS
  // names held back.  Throws what the sources throw.
  void read_folder(uint64_t entry, const unsigned char* record,
                   const IndexEntrySink& each);

  const IndexCounts& counts() const { return counts_; }
  // The counts so far, which start again from zero.
  IndexCounts take_counts() { return std::exchange(counts_, {}); }

 private:
  struct Folder;
  void find_attributes(uint64_t entry, const unsigned char* record,
                       Folder& folder);
  void walk_record(const unsigned char* record, size_t size, bool base,
                   Folder& folder);
  void read_blocks(Folder& folder);
  void hand_on(const IndexEntry& entry);
  void finish_folder();

  ByteSource* volume_;
  uint32_t cluster_size_;
  ByteSource& mft_;
  uint32_t record_size_;
  IndexCounts counts_;
  const IndexEntrySink* each_ = nullptr;
  std::vector<unsigned char> block_;
  std::vector<unsigned char> extension_;
  // Per folder: the files it names with other than a DOS name, and the
  // DOS names held back until the folder has been read whole.
  std::vector<uint64_t> named_;
  std::vector<IndexEntry> held_;
  std::string held_names_;
};

// Reads the index of every folder in the MFT `mft` (with the layout
// check_mft gave): each readable base record with the directory flag, in
// use or not, in entry order, on one thread, with a reader as above.
// Calls each(folder entry, index entry).  Returns the counts.
IndexCounts read_folder_indexes(
    ByteSource* volume, uint32_t cluster_size, ByteSource& mft,
    const MftLayout& layout,
    const std::function<void(uint64_t, const IndexEntry&)>& each);

}  // namespace trewint
