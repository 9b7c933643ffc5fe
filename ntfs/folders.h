// The folders of the MFT and the ParentPath of a name: the chain of parent
// references up to the root, followed by entry and sequence number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/record.h"

namespace trewint {

inline constexpr uint64_t kRootEntry = 5;

// The longest resolved path, in UTF-16 code units, that is written out (the
// longest path Windows can address).  A chain that goes on beyond it is
// written as unknown where it goes beyond.
inline constexpr size_t kMaxPathUnits = 32767;

// Appends "[unknown {entry}-{sequence}]": what a path holds for the folder
// `ref` refers to when that folder cannot be named.
void append_unknown_folder(FileReference ref, std::string& out);

// How a folder's path is written: the listing's ".\Users\Public", or
// another form the table is also asked for.
struct PathForm {
  std::string_view root;  // the root folder's own path
  char separator;         // put before each folder's name
  // What a step that fails is written as; empty for "[unknown E-S]".
  std::string_view unknown;
};

// The listing's form.
inline constexpr PathForm kListingPath{".", '\\', {}};

// Per-thread state of append_path; reuse one for speed.
struct PathScratch {
  std::vector<uint32_t> seen;  // stamp of the walk that last passed a folder
  uint32_t stamp = 0;
  std::vector<uint32_t> chain;
  // For each form, the last reference resolved and its path.
  bool has_last[2] = {false, false};
  FileReference last[2];
  std::string last_path[2];
};

class FolderTable {
 public:
  // Adds the folder in `entry`: a readable base record with the directory
  // flag.  `name` is its first listed name (null when it has none), its
  // text read now.
  void add(uint64_t entry, uint16_t sequence, bool in_use,
           const NameAttribute* name);

  // Prepares the table for append_path; call once after the last add.
  // The paths of folders are worked out here once, as far as
  // `memo_budget` bytes hold them (for each form); the others on each use.
  // `also`, when set, is a second form append_path can write (form 1);
  // form 0 is the listing's.
  void finish(size_t memo_budget = kDefaultMemoBudget,
              const PathForm* also = nullptr);
  static constexpr size_t kDefaultMemoBudget = 32u << 20;

  size_t size() const { return folders_.size(); }

  // Whether `ref` resolves to a folder of the table, as a step of
  // append_path does (after finish()).
  bool holds(FileReference ref) const { return find(ref) != kNone; }

  // Appends the path of the folder that `parent` refers to: "." for the
  // root, ".\Users\Public" below it.  A step that fails (no folder with that
  // entry, a sequence number that is neither the same nor, for a folder not
  // in use, one more; a folder without a name; a cycle; a path too long) is
  // written "[unknown {entry}-{sequence}]" (or as the form says) with the
  // folders resolved below it following.  `form` 1 is the form given to
  // finish() as `also`: "/Users/Public" for the root as "" and separator
  // '/'.  Safe to call from several threads with a scratch each.
  void append_path(FileReference parent, std::string& out, PathScratch& scratch,
                   int form = 0) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  struct Folder {
    uint64_t entry;
    uint16_t sequence;
    bool in_use;
    bool has_name;
    FileReference parent;
    size_t name_offset;   // into names_
    uint32_t name_size;   // UTF-8 bytes
    uint32_t name_units;  // UTF-16 code units
    uint32_t next;        // the folder `parent` resolves to, or kNone
    // The path of names in this folder, in each form, when worked out in
    // finish().
    struct Memo {
      bool has;
      bool composable;  // it ends at the root or at a reference that
                        // resolves to nothing: no cycle, no length cut
      size_t offset;    // into memo_[form]
      size_t size;
      size_t units;  // UTF-16 code units of the resolved folders
    } memo[2];
  };
  uint32_t find(FileReference ref) const;
  // The walk from folder `at`; true when `out` may stand for the rest of
  // any longer walk that reaches `at`.
  bool walk(uint32_t at, FileReference ref, std::string& out, PathScratch& s,
            size_t* units, int form) const;

  std::vector<Folder> folders_;  // ascending entry after finish()
  // Open-addressing index of folders_ by entry, holding what find() checks
  // so that a look-up touches one place.
  struct Slot {
    uint64_t entry;
    uint32_t index;  // kNone for an empty slot
    uint16_t sequence;
    bool in_use;
  };
  // Fibonacci hashing: the top bits of the product, as many as the table
  // has index bits.
  size_t slot_of(uint64_t entry) const {
    return static_cast<size_t>((entry * 0x9E3779B97F4A7C15ull) >> hash_shift_);
  }
  std::vector<Slot> slots_;
  int hash_shift_ = 63;
  std::string names_;
  PathForm forms_[2] = {kListingPath, kListingPath};
  std::string memo_[2];
};

}  // namespace trewint
