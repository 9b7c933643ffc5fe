/*
 * Turns parent references into full folder paths. Folders are gathered first, then sorted, indexed
 * by entry in a hash table and linked to their parents, which fixes the order of calls: adds, one
 * finish, then look-ups. A path is built by walking up the links and writing the names back down.
 * Paths worked out ahead are shared by all callers, while the state of a walk lives in the
 * caller's scratch.
 */
#include "ntfs/folders.h"

#include <algorithm>
#include <bit>

#include "ntfs/utf16.h"

namespace trewint {

void append_unknown_folder(FileReference ref, std::string& out) {
  out += "[unknown ";
  out += std::to_string(ref.entry);
  out += '-';
  out += std::to_string(ref.sequence);
  out += ']';
}

namespace {

void append_unknown(FileReference ref, const PathForm& form, std::string& out) {
  if (!form.unknown.empty()) {
    out += form.unknown;
    return;
  }
  append_unknown_folder(ref, out);
}

}  // namespace

void FolderTable::add(uint64_t entry, uint16_t sequence, bool in_use,
                      const NameAttribute* name) {
  Folder f{};
  f.entry = entry;
  f.sequence = sequence;
  f.in_use = in_use;
  f.has_name = name != nullptr;
  f.next = kNone;
  if (name) {
    f.parent = name->parent;
    // Kept as an offset, since names_ may move its text as it grows.
    f.name_offset = names_.size();
    append_utf16le_as_utf8(name->name, name->length, names_);
    f.name_size = static_cast<uint32_t>(names_.size() - f.name_offset);
    f.name_units = name->length;
  }
  folders_.push_back(f);
}

void FolderTable::finish(size_t memo_budget, const PathForm* also) {
  const int forms = also ? 2 : 1;
  // The form's root and unknown texts are views, so their characters must outlive the table.
  if (also) forms_[1] = *also;
  // Stable, so that of two folders with the same entry the one added first is indexed first and is
  // the one find() meets.
  std::stable_sort(
      folders_.begin(), folders_.end(),
      [](const Folder& a, const Folder& b) { return a.entry < b.entry; });
  // At least two slots, so that the shift below is less than 64.
  slots_.assign(std::bit_ceil(2 * folders_.size() + 2),
                Slot{0, kNone, 0, false});
  // The slot count is a power of two at least twice the folders, so probing always meets an empty
  // slot: 3 folders give 8 slots and a shift of 61.
  hash_shift_ = 64 - std::countr_zero(slots_.size());
  const size_t mask = slots_.size() - 1;
  for (uint32_t i = 0; i < folders_.size(); ++i) {
    const Folder& f = folders_[i];
    size_t s = slot_of(f.entry);
    while (slots_[s].index != kNone) s = (s + 1) & mask;
    slots_[s] = {f.entry, i, f.sequence, f.in_use};
  }
  // Needs every slot filled, as a parent may have a higher entry than its child.
  for (Folder& f : folders_) f.next = f.has_name ? find(f.parent) : kNone;

  PathScratch scratch;
  std::string path;
  for (int form = 0; form < forms; ++form) {
    for (uint32_t i = 0; i < folders_.size(); ++i) {
      if (!folders_[i].has_name && folders_[i].entry != kRootEntry) continue;
      path.clear();
      size_t units = 0;
      const bool composable = walk(i, {}, path, scratch, &units, form);
      // Goes on rather than stops: a shorter path further on may still fit.
      if (memo_[form].size() + path.size() > memo_budget) continue;
      Folder::Memo& m = folders_[i].memo[form];
      m.has = true;
      m.composable = composable;
      m.offset = memo_[form].size();
      m.size = path.size();
      m.units = units;
      memo_[form] += path;
    }
  }
}

uint32_t FolderTable::find(FileReference ref) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  size_t s = slot_of(ref.entry);
  while (slots_[s].index != kNone && slots_[s].entry != ref.entry) {
    s = (s + 1) & mask;
  }
  const Slot& f = slots_[s];
  if (f.index == kNone) return kNone;
  // A reference made before the folder was freed still matches: 40-7 finds a freed folder whose
  // sequence is now 8.
  if (f.sequence == ref.sequence ||
      (!f.in_use && f.sequence == sequence_after_freeing(ref.sequence))) {
    return f.index;
  }
  return kNone;
}

void FolderTable::append_path(FileReference parent, std::string& out,
                              PathScratch& s, int form) const {
  const uint32_t at = find(parent);
  if (at == kNone) {
    append_unknown(parent, forms_[form], out);
    return;
  }
  const Folder& f = folders_[at];
  const Folder::Memo& m = f.memo[form];
  if (m.has) {
    out.append(memo_[form], m.offset, m.size);
    return;
  }
  if (!f.has_name && f.entry != kRootEntry) {
    append_unknown(parent, forms_[form], out);
    return;
  }
  // Names in one folder tend to stand near each other in the MFT.
  if (!s.has_last[form] || !(s.last[form] == parent)) {
    s.last_path[form].clear();
    walk(at, parent, s.last_path[form], s, nullptr, form);
    s.has_last[form] = true;
    s.last[form] = parent;
  }
  out += s.last_path[form];
}

bool FolderTable::walk(uint32_t at, FileReference ref, std::string& out,
                       PathScratch& s, size_t* units_out, int form) const {
  if (s.seen.size() != folders_.size()) {
    s.seen.assign(folders_.size(), 0);
    s.stamp = 0;
  }
  // A new stamp makes all earlier marks stale without clearing them; only when it wraps to 0, the
  // value of unmarked folders, are they wiped.
  if (++s.stamp == 0) {
    std::fill(s.seen.begin(), s.seen.end(), 0);
    s.stamp = 1;
  }
  s.chain.clear();
  size_t units = 0;
  enum { kRoot, kUnresolved, kCut, kMemo } end = kUnresolved;
  for (;;) {
    if (at == kNone) break;
    const Folder& f = folders_[at];
    if (f.entry == kRootEntry) {
      end = kRoot;
      break;
    }
    // A path cut by a cycle depends on where its walk began, so it can't be extended. With 70 and
    // 71 each other's parent, 71 through the path of 70 would come out as "[unknown 70-1]\B\A\B",
    // not "[unknown 71-1]\A\B".
    if (f.memo[form].has && f.memo[form].composable &&
        units + f.memo[form].units <= kMaxPathUnits) {
      end = kMemo;
      break;
    }
    if (!f.has_name) break;
    // With names of 255 units, 127 take 32512 units and a 128th would make 32768, one too many.
    if (s.seen[at] == s.stamp || units + 1 + f.name_units > kMaxPathUnits) {
      end = kCut;
      break;
    }
    s.seen[at] = s.stamp;
    s.chain.push_back(at);
    units += 1 + f.name_units;
    // Moves together with `at`, so that a failed step is written as the reference that led to it.
    ref = f.parent;
    at = f.next;
  }
  bool composable = end != kCut;
  if (end == kRoot) {
    out += forms_[form].root;
  } else if (end == kMemo) {
    const Folder::Memo& m = folders_[at].memo[form];
    out.append(memo_[form], m.offset, m.size);
    units += m.units;
  } else {
    append_unknown(ref, forms_[form], out);
  }
  // The chain runs from the deepest folder up, so it is written in reverse.
  for (auto it = s.chain.rbegin(); it != s.chain.rend(); ++it) {
    const Folder& f = folders_[*it];
    out += forms_[form].separator;
    out.append(names_, f.name_offset, f.name_size);
  }
  if (units_out) *units_out = units;
  return composable;
}

}  // namespace trewint
