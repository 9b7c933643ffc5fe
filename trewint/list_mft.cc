#include "trewint/list_mft.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "ntfs/chunks.h"
#include "ntfs/file_entry.h"
#include "ntfs/folders.h"
#include "ntfs/record.h"
#include "ntfs/usn_journal.h"
#include "trewint/body_file.h"
#include "trewint/listing.h"
#include "trewint/remembered_names.h"

namespace trewint {
namespace {

// What the first pass keeps of a chunk.
struct Kept {
  std::vector<KeptRecord> folders;     // base records with the directory flag
  std::vector<KeptRecord> extensions;  // records that name a base record
  ChunkBuffer raw;   // the chunk's bytes as read, when a copy is wanted
  uint64_t end = 0;  // the slot after the chunk's last
};

// What the second pass makes of a chunk.
struct Rows {
  std::string text;
  std::string body;  // the body file's lines, when one is written
  uint64_t body_lines = 0;
  uint64_t rows = 0;
  uint64_t damaged = 0;
  std::vector<NameKey> names;  // of the names the rows list
  ChunkBuffer raw;  // the chunk's bytes as read, when it is copied now
  std::optional<uint64_t> usn_journal;  // the first slot that holds it
};

// Texts written out and done with, handed back for the next chunks' rows:
// their memory stays the program's, so that a chunk's rows are not written
// into fresh pages, which the system must first map and clear.
class TextPool {
 public:
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (texts_.empty()) return {};
    std::string text = std::move(texts_.back());
    texts_.pop_back();
    return text;
  }
  void give(std::string text) {
    text.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (texts_.size() < kKept) texts_.push_back(std::move(text));
  }

 private:
  static constexpr size_t kKept = 16;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// The last two bytes of each sector of a record, which its fixups change:
// kept before it is read and put back after, so that the chunk is left as
// read for the copy.
class SectorEnds {
 public:
  void save(const unsigned char* record, size_t size) {
    sectors_ = size / kSector;
    for (size_t i = 0; i < sectors_; ++i) {
      std::memcpy(ends_[i], record + (i + 1) * kSector - 2, 2);
    }
  }
  void restore(unsigned char* record) const {
    for (size_t i = 0; i < sectors_; ++i) {
      std::memcpy(record + (i + 1) * kSector - 2, ends_[i], 2);
    }
  }

 private:
  static constexpr size_t kSector = 512;
  unsigned char ends_[65536 / kSector][2];
  size_t sectors_ = 0;
};

// The header fields that decide whether the first pass looks at a record;
// they lie before the first sector end, so the fixups do not touch them.
bool wanted_in_first_pass(const unsigned char* r) {
  const bool directory = common::load_u16(r + 0x16) & 0x0002;
  const bool extension = common::load_u64(r + 0x20) != 0;
  return directory || extension;
}

// A folder's names reduced to the first POSIX/Win32 one and the first
// DOS-only one, in their order: enough to pick its first listed name once
// its extension records are known.
Record folder_names(const Record& r) {
  Record kept;
  kept.sequence = r.sequence;
  kept.flags = r.flags;
  bool have_long = false, have_dos = false;
  for (const NameAttribute& n : r.names) {
    if (n.name_space == kDosName) {
      if (!have_dos) kept.names.push_back(n);
      have_dos = true;
    } else if (n.name_space == kPosixName || n.name_space == kWin32Name ||
               n.name_space == kWin32AndDosName) {
      if (!have_long) kept.names.push_back(n);
      have_long = true;
    }
  }
  return kept;
}

// The bytes after the last whole record.
void copy_tail(ByteSource& source, const MftLayout& layout, CopySink& copy) {
  const uint64_t whole = layout.slots * layout.record_size;
  if (source.size() <= whole) return;
  ChunkBuffer tail = copy.spare();
  tail.resize(static_cast<size_t>(
      std::min<uint64_t>(source.size() - whole, layout.record_size)));
  tail.resize(
      source.read_at(whole, reinterpret_cast<char*>(tail.data()), tail.size()));
  if (!tail.empty()) copy.add(std::move(tail));
}

}  // namespace

ListingCounts write_listing(
    ByteSource& source, const MftLayout& layout, std::string_view line_end,
    unsigned threads, const std::function<void(std::string_view)>& write,
    CopySink* copy, KeptReading* again,
    const std::function<void(std::string_view)>& write_body,
    ListingFinds* finds, const IndexReading* indexes) {
  const bool body = static_cast<bool>(write_body);
  const uint32_t size = layout.record_size;

  // First pass: folders and extension records.  It hands the copy the
  // chunks it takes without waiting, up to the first it does not take;
  // the second pass hands it the rest when it reads the source again.
  const bool copy_may_wait = copy && !again;
  std::atomic<bool> handing{copy != nullptr};
  uint64_t copied_to = 0;  // the slot after the last chunk handed
  std::vector<KeptRecord> folders;
  ExtensionStore extensions;
  for_each_chunk<Kept>(
      source, size, layout.slots, threads,
      [&](uint64_t first, ChunkBuffer& buffer, size_t count, Kept& kept) {
        unsigned char* bytes = buffer.data();
        if (again) again->keep(first * size, bytes, count * size);
        Record record;
        SectorEnds ends;
        for (size_t i = 0; i < count; ++i) {
          unsigned char* r = bytes + i * size;
          if (!wanted_in_first_pass(r)) continue;
          ends.save(r, size);
          if (parse_record(r, size, record) == RecordState::kReadable) {
            if (!record.is_base()) {
              kept.extensions.emplace_back(first + i, record);
            } else if (record.is_directory()) {
              kept.folders.emplace_back(first + i, folder_names(record));
            }
          }
          ends.restore(r);
        }
        kept.end = first + count;
        if (handing.load(std::memory_order_relaxed)) {
          kept.raw = std::move(buffer);
          buffer = copy->spare();
        }
      },
      [&](Kept& kept) {
        if (handing && !kept.raw.empty() &&
            (!copy_may_wait || copy->has_room())) {
          copy->add(std::move(kept.raw));
          copied_to = kept.end;
        } else {
          handing = false;
        }
        for (KeptRecord& f : kept.folders) folders.push_back(std::move(f));
        for (KeptRecord& e : kept.extensions) extensions.add(std::move(e));
      });
  extensions.finish();
  const bool copied_in_first = copy && copied_to == layout.slots;
  if (copied_in_first) copy_tail(source, layout, *copy);

  FolderTable table;
  std::vector<uint64_t> folder_slots;
  folder_slots.reserve(folders.size());
  {
    std::vector<const Record*> attached;
    FileView view;
    for (const KeptRecord& f : folders) {
      attached.clear();
      extensions.attached(f.entry(), f.record(), attached);
      gather_file(f.record(), attached, view);
      table.add(f.entry(), f.record().sequence, f.record().in_use(),
                view.names.empty() ? nullptr : view.names[0]);
      folder_slots.push_back(f.entry());
    }
  }
  folders.clear();
  folders.shrink_to_fit();
  table.finish(FolderTable::kDefaultMemoBudget, body ? &kBodyPath : nullptr);

  // Second pass: the rows.
  ByteSource* kept = again ? again->kept(layout.slots * size) : nullptr;
  ByteSource& second = kept ? *kept : source;
  ListingCounts counts;
  counts.slots = layout.slots;
  MftNames names;
  TextPool pool;
  std::optional<BodyOutput> body_output;
  if (body) body_output.emplace(write_body);
  std::string header(kListingHeader);
  header += line_end;
  write(header);
  for_each_chunk<Rows>(
      second, size, layout.slots, threads,
      [&](uint64_t first, ChunkBuffer& buffer, size_t count, Rows& out) {
        unsigned char* bytes = buffer.data();
        const bool hand = copy && !copied_in_first && first >= copied_to;
        thread_local Record record;
        thread_local FileView view;
        thread_local std::vector<const Record*> attached;
        thread_local PathScratch scratch;
        RowWriter writer(table, line_end, scratch);
        BodyWriter body_writer(table, kBodyLineEnd, scratch);
        SectorEnds ends;
        // About 360 bytes a row on a real disk; a reserve too small costs a
        // copy of the chunk's text.
        out.text = pool.take();
        out.text.reserve(count * 512);
        // Two lines a name, some 250 bytes each on the bench's volume.
        if (body) {
          out.body = pool.take();
          out.body.reserve(count * 640);
        }
        for (size_t i = 0; i < count; ++i) {
          unsigned char* r = bytes + i * size;
          if (hand) ends.save(r, size);
          RecordState state = parse_record(r, size, record);
          if (state == RecordState::kDamaged) ++out.damaged;
          if (state == RecordState::kReadable && record.is_base()) {
            attached.clear();
            extensions.attached(first + i, record, attached);
            gather_file(record, attached, view);
            out.rows += writer.append_rows(first + i, record, view, out.text);
            MftNames::collect(first + i, record, view, out.names);
            if (finds && !out.usn_journal && is_usn_journal(record, view)) {
              out.usn_journal = first + i;
            }
            if (body) {
              out.body_lines +=
                  body_writer.append_lines(first + i, record, view, out.body);
            }
          }
          if (hand) ends.restore(r);
        }
        if (hand) {
          out.raw = std::move(buffer);
          buffer = copy->spare();
        }
      },
      [&](Rows& rows) {
        write(rows.text);
        if (body) body_output->add(rows.body);
        pool.give(std::move(rows.text));
        if (body) pool.give(std::move(rows.body));
        if (!rows.raw.empty()) copy->add(std::move(rows.raw));
        counts.rows += rows.rows;
        counts.body_lines += rows.body_lines;
        counts.damaged += rows.damaged;
        names.add(rows.names);
        if (finds && !finds->usn_journal) finds->usn_journal = rows.usn_journal;
      });
  if (body) body_output->finish();
  if (copy && !copied_in_first) copy_tail(source, layout, *copy);
  names.finish();
  const FolderTable* folder_table = &table;
  const MftNames* listed = &names;
  if (finds) {
    finds->folders = std::move(table);
    finds->names = std::move(names);
    folder_table = &finds->folders;
    listed = &finds->names;
    if (finds->on_mft_rows) finds->on_mft_rows(*finds);
  }
  if (indexes) {
    counts.index =
        write_index_rows(second, size, *indexes, folder_slots, *folder_table,
                         *listed, line_end, threads, write);
    counts.rows += counts.index.rows;
  }
  return counts;
}

}  // namespace trewint
