// The folders that the change journal names, and the paths of folders that
// the MFT no longer holds as they were.
//
// A folder's name in the journal is the one its last record gives (by
// entry and sequence number), over the whole journal: the journal is read
// twice, first for the folders, then for the rows, so that every row whose
// parent is that folder gets the same path, the latest the volume
// remembers, as the MFT's rows do.  Memory grows with the folders named,
// not with the records.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ntfs/folders.h"
#include "ntfs/usn_journal.h"

namespace trewint {

class JournalFolders {
 public:
  // Takes `record` as the last word on its file when it is a folder's
  // (FILE_ATTRIBUTE_DIRECTORY) with a name that the folder has not just
  // left (no RENAME_OLD_NAME): its name and parent replace what an earlier
  // record gave.  Other records change nothing.
  void note(const UsnRecord& record);

  // Resolves parents through `mft` first (kept by reference; it must
  // outlive this table).  Call once after the last note().  The path of
  // each folder is kept once worked out, as far as `memo_budget` bytes
  // hold them; the others are worked out on each use.
  void finish(const FolderTable& mft, size_t memo_budget = kDefaultMemoBudget);
  static constexpr size_t kDefaultMemoBudget = 32u << 20;

  size_t size() const { return folders_.size(); }

  // Appends the path of `parent`, step by step from it towards the root:
  // a reference the MFT's table holds ends the walk with its MFT path; else
  // one the journal names as a folder adds "\name" and goes on to its
  // parent; the root (entry 5) ends it with "."; anything else, a cycle, or
  // a path longer than kMaxPathUnits UTF-16 units ends it with
  // "[unknown {entry}-{sequence}]" of that reference.  Not for several
  // threads at once.
  void append_path(FileReference parent, std::string& out);

 private:
  struct Folder {
    FileReference ref;
    FileReference parent;
    std::string name;  // UTF-8
    uint32_t units;    // UTF-16 code units of the name
  };
  static uint64_t key(FileReference r) {
    return r.entry | static_cast<uint64_t>(r.sequence) << 48;
  }

  std::vector<Folder> folders_;
  std::unordered_map<uint64_t, uint32_t> index_;  // key -> folders_
  const FolderTable* mft_ = nullptr;
  PathScratch mft_scratch_;
  std::vector<uint32_t> seen_;  // stamp of the walk that passed a folder
  uint32_t stamp_ = 0;
  std::vector<uint32_t> chain_;
  std::string mft_path_;
  bool has_last_ = false;  // the last parent resolved, and its path
  FileReference last_;
  std::string last_path_;
  std::vector<std::string> memo_;  // by folder; empty: not worked out
  std::vector<bool> has_memo_;
  size_t memo_left_ = 0;  // bytes of the budget not yet used
};

}  // namespace trewint
