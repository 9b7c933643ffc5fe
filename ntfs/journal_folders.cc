#include "ntfs/journal_folders.h"

#include <algorithm>

#include "ntfs/utf16.h"

namespace trewint {
namespace {

// UTF-16 code units of UTF-8 text: one for each lead byte, two for the lead
// byte of a four-byte sequence.
size_t utf16_units(std::string_view text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

}  // namespace

void JournalFolders::note(const UsnRecord& r) {
  if (!(r.attributes & kAttributeDirectory) ||
      (r.reasons & kReasonRenameOldName) || r.name_units == 0) {
    return;
  }
  auto [it, added] =
      index_.try_emplace(key(r.file), static_cast<uint32_t>(folders_.size()));
  if (added) folders_.push_back({r.file, {}, {}, 0});
  Folder& f = folders_[it->second];
  f.parent = r.parent;
  f.name.clear();
  append_utf16le_as_utf8(r.name, r.name_units, f.name);
  f.units = static_cast<uint32_t>(r.name_units);
}

void JournalFolders::finish(const FolderTable& mft, size_t memo_budget) {
  mft_ = &mft;
  memo_.assign(folders_.size(), {});
  has_memo_.assign(folders_.size(), false);
  memo_left_ = memo_budget;
  seen_.assign(folders_.size(), 0);
  stamp_ = 0;
  has_last_ = false;
}

void JournalFolders::append_path(FileReference ref, std::string& out) {
  if (has_last_ && last_ == ref) {
    out += last_path_;
    return;
  }
  // Folders of the MFT, and those of the journal already worked out, cost
  // a look-up.
  if (mft_ && mft_->holds(ref)) {
    mft_path_.clear();
    mft_->append_path(ref, mft_path_, mft_scratch_);
    out += mft_path_;
    return;
  }
  const auto start = index_.find(key(ref));
  if (start != index_.end() && start->second < has_memo_.size() &&
      has_memo_[start->second]) {
    out += memo_[start->second];
    return;
  }
  const FileReference asked = ref;
  if (seen_.size() != folders_.size()) seen_.assign(folders_.size(), 0);
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  chain_.clear();
  size_t units = 0;
  last_path_.clear();
  for (;;) {
    if (mft_ && mft_->holds(ref)) {
      mft_path_.clear();
      mft_->append_path(ref, mft_path_, mft_scratch_);
      if (units + utf16_units(mft_path_) <= kMaxPathUnits) {
        last_path_ += mft_path_;
      } else {
        append_unknown_folder(ref, last_path_);
      }
      break;
    }
    const auto it = index_.find(key(ref));
    if (it == index_.end()) {
      append_unknown_folder(ref, last_path_);
      break;
    }
    const Folder& f = folders_[it->second];
    if (f.ref.entry == kRootEntry) {
      last_path_ += '.';
      break;
    }
    if (seen_[it->second] == stamp_ || units + 1 + f.units > kMaxPathUnits) {
      append_unknown_folder(ref, last_path_);
      break;
    }
    seen_[it->second] = stamp_;
    chain_.push_back(it->second);
    units += 1 + f.units;
    ref = f.parent;
  }
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    last_path_ += '\\';
    last_path_ += folders_[*it].name;
  }
  has_last_ = true;
  last_ = asked;
  out += last_path_;
  if (start != index_.end() && start->second < has_memo_.size() &&
      last_path_.size() <= memo_left_) {
    memo_[start->second] = last_path_;
    has_memo_[start->second] = true;
    memo_left_ -= last_path_.size();
  }
}

}  // namespace trewint
