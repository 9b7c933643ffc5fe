/*
 * Finds names in folder indexes and the change journal that the MFT's rows lack, and turns them
 * into listing rows. Names from all three places go through name_key, so the same file, folder and
 * name give the same key wherever they are met. Keys pass from MftNames::collect through add into
 * a table that finish sorts, and lists may be asked only after that. write_index_rows asks it from
 * its workers and drops repeats later, in one ordered step. JournalNames asks it in note, record
 * by record, and forms its rows in append_rows once the records are in.
 */
#include "trewint/remembered_names.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/little_endian.h"
#include "ntfs/chunks.h"
#include "ntfs/utf16.h"
#include "trewint/listing.h"

namespace trewint {
namespace {

__extension__ typedef unsigned __int128 Product;

// The 128-bit product of a and b folded to 64 bits: a strong mix of both.
uint64_t fold(uint64_t a, uint64_t b) {
  // The cast comes before the multiplication, which would otherwise wrap at 64 bits and lose the
  // high half. With a = 2^63 and b = 4 the product is 2^65: low half 0, high half 2, result 2.
  const Product p = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

constexpr uint64_t kMix0 = 0xA0761D6478BD642Full;
constexpr uint64_t kMix1 = 0xE7037ED1A0B428DBull;
constexpr uint64_t kMix2 = 0x8EBC6AF09C88C6E3ull;

// Folders read a batch at a time by a thread.
constexpr size_t kFoldersPerBatch = 64;
// The rows' text is handed on once it is this long.
constexpr size_t kFlushBytes = 256u << 10;

}  // namespace

NameKey name_key(FileReference file, FileReference parent,
                 const unsigned char* name, size_t units) {
  const uint64_t raw = raw_reference(file);
  uint64_t h = fold(raw ^ kMix0, raw_reference(parent) ^ kMix1);
  const size_t bytes = 2 * units;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    h = fold(h ^ common::load_u64(name + i), kMix2);
  }
  // A name has an even number of bytes, so 0, 2, 4 or 6 are left: 5 units make one step of 8 bytes
  // and a rest of 2. Zeros fill the remainder.
  uint64_t last = 0;
  std::memcpy(&last, name + i, bytes - i);
  // The length sits in the top byte, clear of the rest's 6 bytes at most, for names up to 255
  // units. It tells a name from the same one with zero units added, whose padded rest can be
  // equal.
  h = fold(h ^ last ^ static_cast<uint64_t>(units) << 56, kMix1);
  return {fold(h, kMix0), raw};
}

void MftNames::collect(uint64_t entry, const Record& record,
                       const FileView& view, std::vector<NameKey>& keys) {
  const std::optional<uint16_t> before =
      record.in_use() ? std::nullopt : sequence_before_freeing(record.sequence);
  for (const NameAttribute* n : view.names) {
    keys.push_back(
        name_key({entry, record.sequence}, n->parent, n->name, n->length));
    if (before) {
      keys.push_back(name_key({entry, *before}, n->parent, n->name, n->length));
    }
  }
}

namespace {

// A key's hash as MftNames keeps it: its low bit cleared (the bit marks a
// slot with more names), never 0 (an empty slot).
uint64_t kept_hash(const NameKey& k) {
  // Hashes 0 and 1 both become 2, and 7 becomes 6.
  const uint64_t h = k.hash & ~uint64_t{1};
  return h ? h : 2;
}

// The sort in finish and the search in lists must use this same order. It covers both fields of a
// key, so equal keys end up side by side for std::unique.
bool by_entry_and_hash(const NameKey& a, const NameKey& b) {
  return a.file != b.file ? a.file < b.file : a.hash < b.hash;
}

}  // namespace

void MftNames::add(const std::vector<NameKey>& keys) {
  for (const NameKey& k : keys) {
    const uint64_t entry = k.file & kEntryBits;
    const uint64_t hash = kept_hash(k);
    // Grows by at least half, so that rising entry numbers don't copy the table each time: at 1000
    // slots, entry 1000 makes it 1500. New slots are 0, that is, empty.
    if (entry >= first_.size()) {
      first_.resize(std::max<size_t>(static_cast<size_t>(entry) + 1,
                                     first_.size() + first_.size() / 2),
                    0);
    }
    uint64_t& first = first_[static_cast<size_t>(entry)];
    if (first == 0) {
      first = hash;
    } else if ((first & ~uint64_t{1}) != hash) {
      // lists searches more_ only if this mark is set. A repeat of the slot's first name is
      // dropped above; repeats of later names pile up in more_ until finish removes them.
      first |= 1;
      more_.push_back({hash, entry});
    }
  }
}

void MftNames::finish() {
  std::sort(more_.begin(), more_.end(), by_entry_and_hash);
  more_.erase(std::unique(more_.begin(), more_.end()), more_.end());
  more_.shrink_to_fit();
  first_.shrink_to_fit();
}

bool MftNames::lists(const NameKey& key) const {
  const uint64_t entry = key.file & kEntryBits;
  if (entry >= first_.size()) return false;
  const uint64_t hash = kept_hash(key);
  const uint64_t first = first_[static_cast<size_t>(entry)];
  // An empty slot holds 0, which no kept hash equals, and its mark is clear, so the answer is
  // false.
  if ((first & ~uint64_t{1}) == hash) return true;
  // Only a slot marked as having more names is searched for them.
  if (!(first & 1)) return false;
  return std::binary_search(more_.begin(), more_.end(), NameKey{hash, entry},
                            by_entry_and_hash);
}

namespace {

// What a batch of folders gives: its rows' text, and for each row where it
// starts in it, its source and its key, so that the rows a key repeats
// across batches are dropped in order.
struct IndexBatch {
  std::string text;
  struct Row {
    size_t start;
    bool carved;
    NameKey key;
  };
  std::vector<Row> rows;
  IndexCounts counts;
};

// A thread's reader and scratch.
struct IndexWorker {
  std::unique_ptr<FolderIndexReader> reader;
  std::vector<unsigned char> record;
  Record parsed;
  PathScratch scratch;
  std::string path;
  std::string name;
};

IndexCounts& operator+=(IndexCounts& a, const IndexCounts& b) {
  a.folders += b.folders;
  a.entries += b.entries;
  a.carved += b.carved;
  a.blocks += b.blocks;
  a.damaged += b.damaged;
  return a;
}

}  // namespace

IndexRowCounts write_index_rows(
    ByteSource& mft, uint32_t record_size, const IndexReading& reading,
    const std::vector<uint64_t>& folders, const FolderTable& table,
    const MftNames& names, std::string_view line_end, unsigned threads,
    const std::function<void(std::string_view)>& write) {
  // Rounded up, so a last partial batch counts: 130 folders give 3 batches, of 64, 64 and 2.
  const uint64_t batches =
      (folders.size() + kFoldersPerBatch - 1) / kFoldersPerBatch;
  IndexRowCounts counts;
  // Shared by the batches, so it is used only in the ordered callback below, never by the workers.
  // A key found both live and carved gets a row for each.
  std::unordered_set<NameKey, NameKeyHash> listed[2];  // live, carved
  std::string text;
  for_each_in_order<IndexBatch, IndexWorker>(
      batches, threads,
      [&](uint64_t batch, IndexWorker& w, IndexBatch& out) {
        if (!w.reader) {
          w.reader = std::make_unique<FolderIndexReader>(
              reading.volume, reading.cluster_size, mft, record_size);
          w.record.resize(record_size);
        }
        const size_t first = static_cast<size_t>(batch * kFoldersPerBatch);
        const size_t end = std::min(folders.size(), first + kFoldersPerBatch);
        for (size_t i = first; i < end; ++i) {
          const uint64_t entry = folders[i];
          unsigned char* r = w.record.data();
          if (mft.read_at(entry * record_size, reinterpret_cast<char*>(r),
                          record_size) != record_size ||
              parse_record(r, record_size, w.parsed) !=
                  RecordState::kReadable) {
            // A folder whose record comes up short or doesn't parse gives no rows; the batch goes
            // on with the next.
            continue;
          }
          w.reader->read_folder(entry, r, [&](const IndexEntry& e) {
            const NameKey key =
                name_key(e.file, e.name.parent, e.name.name, e.name.length);
            if (names.lists(key)) return;
            // The start is taken before the row's text is appended; the ordered callback cuts the
            // text at these offsets.
            out.rows.push_back({out.text.size(), e.carved, key});
            w.path.clear();
            table.append_path(e.name.parent, w.path, w.scratch);
            w.name.clear();
            append_utf16le_as_utf8(e.name.name, e.name.length, w.name);
            RememberedRow row;
            row.file = e.file;
            row.directory =
                e.attributes & (kNameIndexPresent | kAttributeDirectory);
            row.parent = e.name.parent;
            row.parent_path = w.path;
            row.name = w.name;
            row.size = &e.data_size;
            row.fn_times = e.name.times;
            row.source = e.carved ? kIndexSlackSource : kIndexSource;
            // The row points into the entry, and path and name are scratch reused for the next
            // one, so it becomes text here, within the callback.
            append_remembered_row(row, line_end, out.text);
          });
        }
        // The reader outlives the batch, so the total is right only if each take gives what was
        // found since the one before.
        out.counts = w.reader->take_counts();
      },
      [&](IndexBatch& batch) {
        counts.read += batch.counts;
        for (size_t i = 0; i < batch.rows.size(); ++i) {
          const IndexBatch::Row& row = batch.rows[i];
          if (!listed[row.carved].insert(row.key).second) continue;
          // Rows starting at 0, 120 and 300 in a text of 410 bytes are 120, 180 and 110 bytes
          // long.
          const size_t end = i + 1 < batch.rows.size() ? batch.rows[i + 1].start
                                                       : batch.text.size();
          text.append(batch.text, row.start, end - row.start);
          ++counts.rows;
        }
        if (text.size() >= kFlushBytes) {
          write(text);
          text.clear();
        }
      });
  if (!text.empty()) write(text);
  return counts;
}

uint32_t JournalNames::find_or_add(const NameKey& key, bool& added) {
  // At most half the slots are filled, so a probe always meets an empty one and ends. Sizes are
  // powers of two from 64, as the masks need; the 33rd name doubles 64 slots to 128.
  if (2 * (names_.size() + 1) > slots_.size()) {
    // Grown to twice its size, every name put in again.
    std::vector<uint32_t> old(std::max<size_t>(64, 2 * slots_.size()), kListed);
    old.swap(slots_);
    for (uint32_t i = 0; i < names_.size(); ++i) {
      // Names in names_ have distinct keys, so putting them back needs only a free slot, no
      // comparison.
      size_t at = static_cast<size_t>(names_[i].key.hash) & (slots_.size() - 1);
      while (slots_[at] != kListed) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = i;
    }
  }
  size_t at = static_cast<size_t>(key.hash) & (slots_.size() - 1);
  for (;; at = (at + 1) & (slots_.size() - 1)) {
    const uint32_t i = slots_[at];
    if (i == kListed) break;
    if (names_[i].key == key) {
      added = false;
      return i;
    }
  }
  const uint32_t i = static_cast<uint32_t>(names_.size());
  slots_[at] = i;
  added = true;
  names_.emplace_back();
  names_.back().key = key;
  return i;
}

void JournalNames::note(const UsnRecord& record) {
  // Counted before use, so the first record is 1 and a created_at of 0 can mean that no creation
  // was seen.
  ++records_;
  const NameKey key =
      name_key(record.file, record.parent, record.name, record.name_units);
  // A file's records mostly come several in a row under one name (made,
  // written, closed): the last name's answer serves again.
  if (!(has_last_ && key == last_key_)) {
    has_last_ = true;
    last_key_ = key;
    if (mft_.lists(key)) {
      last_ = kListed;
    } else {
      bool added = false;
      last_ = find_or_add(key, added);
      if (added) {
        Name& name = names_[last_];
        name.file = record.file;
        name.parent = record.parent;
        // An offset, not a pointer, since text_ may move as it grows.
        name.text_offset = text_.size();
        append_utf16le_as_utf8(record.name, record.name_units, text_);
        name.text_size = static_cast<uint32_t>(text_.size() - name.text_offset);
        name.directory = record.attributes & kAttributeDirectory;
      }
    }
  }
  if (last_ == kListed) return;
  Name& name = names_[last_];
  // Each record overwrites this, so it is the time of the last in journal order, not necessarily
  // the latest time.
  name.last = record.timestamp;
  if ((record.reasons & kReasonFileCreate) && name.created_at == 0) {
    name.created_at = records_;
    name.created = record.timestamp;
  }
}

void JournalNames::append_rows(JournalFolders& folders,
                               std::string_view line_end, std::string& out,
                               const std::function<void(std::string&)>& flush) {
  // Each file's first creation, of those its names here saw.
  std::unordered_map<uint64_t, const Name*> created;
  for (const Name& n : names_) {
    if (n.created_at == 0) continue;
    auto [at, added] = created.try_emplace(raw_reference(n.file), &n);
    // names_ is ordered by first record, not by creation: a name first seen at record 3 but
    // created at 9 yields to one created at 5.
    if (!added && n.created_at < at->second->created_at) at->second = &n;
  }
  std::string path;
  for (const Name& n : names_) {
    path.clear();
    folders.append_path(n.parent, path);
    const auto first = created.find(raw_reference(n.file));
    // A file with several names here shows the same creation time on each row, even where another
    // name saw it; 0 means none did.
    const uint64_t times[4] = {
        first == created.end() ? 0 : first->second->created, n.last, 0, 0};
    RememberedRow row;
    row.file = n.file;
    row.directory = n.directory;
    row.parent = n.parent;
    row.parent_path = path;
    row.name = std::string_view(text_).substr(n.text_offset, n.text_size);
    row.times = times;
    row.source = kJournalSource;
    append_remembered_row(row, line_end, out);
    // flush is expected to empty `out`; otherwise it would be called again after every further
    // row.
    if (out.size() >= kFlushBytes) flush(out);
  }
}

}  // namespace trewint
