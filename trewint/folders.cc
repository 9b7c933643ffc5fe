#include "trewint/folders.h"

#include <algorithm>

#include "trewint/utf16.h"

namespace trewint {

void FolderTable::add(uint64_t entry, uint16_t sequence, bool in_use,
                      const NameAttribute* name) {
  Folder f{entry, sequence, in_use, name != nullptr, {}, 0, 0, 0, kNone};
  if (name) {
    f.parent = name->parent;
    f.name_offset = names_.size();
    append_utf16le_as_utf8(name->name, name->length, names_);
    f.name_size = static_cast<uint32_t>(names_.size() - f.name_offset);
    f.name_units = name->length;
  }
  folders_.push_back(f);
}

void FolderTable::finish() {
  std::stable_sort(
      folders_.begin(), folders_.end(),
      [](const Folder& a, const Folder& b) { return a.entry < b.entry; });
  for (Folder& f : folders_) f.next = f.has_name ? find(f.parent) : kNone;
}

uint32_t FolderTable::find(FileReference ref) const {
  auto it = std::lower_bound(
      folders_.begin(), folders_.end(), ref.entry,
      [](const Folder& f, uint64_t e) { return f.entry < e; });
  if (it == folders_.end() || it->entry != ref.entry) return kNone;
  // NTFS raises a record's sequence number when it frees it, skipping 0.
  const uint16_t raised = ref.sequence == 0xFFFF ? 1 : ref.sequence + 1;
  if (it->sequence == ref.sequence || (!it->in_use && it->sequence == raised)) {
    return static_cast<uint32_t>(it - folders_.begin());
  }
  return kNone;
}

void FolderTable::append_path(FileReference parent, std::string& out,
                              PathScratch& s) const {
  // Names in one folder tend to stand near each other in the MFT.
  if (s.has_last && s.last == parent) {
    out += s.last_path;
    return;
  }
  s.last_path.clear();
  walk(parent, s.last_path, s);
  s.has_last = true;
  s.last = parent;
  out += s.last_path;
}

void FolderTable::walk(FileReference ref, std::string& out,
                       PathScratch& s) const {
  if (s.seen.size() != folders_.size()) {
    s.seen.assign(folders_.size(), 0);
    s.stamp = 0;
  }
  if (++s.stamp == 0) {
    std::fill(s.seen.begin(), s.seen.end(), 0);
    s.stamp = 1;
  }
  s.chain.clear();
  size_t units = 1;  // the leading "."
  uint32_t at = find(ref);
  bool resolved = false;
  for (;;) {
    if (at == kNone) break;
    const Folder& f = folders_[at];
    if (f.entry == kRootEntry) {
      resolved = true;
      break;
    }
    if (!f.has_name || s.seen[at] == s.stamp ||
        units + 1 + f.name_units > kMaxPathUnits) {
      break;
    }
    s.seen[at] = s.stamp;
    s.chain.push_back(at);
    units += 1 + f.name_units;
    ref = f.parent;
    at = f.next;
  }
  if (resolved) {
    out += '.';
  } else {
    out += "[unknown ";
    out += std::to_string(ref.entry);
    out += '-';
    out += std::to_string(ref.sequence);
    out += ']';
  }
  for (auto it = s.chain.rbegin(); it != s.chain.rend(); ++it) {
    const Folder& f = folders_[*it];
    out += '\\';
    out.append(names_, f.name_offset, f.name_size);
  }
}

}  // namespace trewint
