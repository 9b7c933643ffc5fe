// A file as the listing sees it: its base record and the extension records
// that belong to it, reduced to the names, times and streams that give its
// rows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "ntfs/record.h"

namespace trewint {

// A copy of a parsed record that owns the name text its names and streams
// point at, for keeping beyond the buffer it was read from.
class KeptRecord {
 public:
  KeptRecord(uint64_t entry, const Record& record);
  uint64_t entry() const { return entry_; }
  const Record& record() const { return record_; }

 private:
  uint64_t entry_;
  Record record_;
  std::unique_ptr<unsigned char[]> text_;
};

// The readable extension records of an MFT (records whose header names a
// base record), kept between the two passes.
class ExtensionStore {
 public:
  // Keeps extension record `kept`.
  void add(KeptRecord kept);

  // Appends to `out`, in the order added, the kept records that belong to base
  // record `entry` with header `base`: their base reference matches it in
  // entry and sequence number, and a record not in use joins only a base
  // that is not in use either (an extension freed from a live file keeps
  // stale attributes).
  void attached(uint64_t entry, const Record& base,
                std::vector<const Record*>& out) const;

  // Orders the kept records for attached(); call once after the last add.
  void finish();

  size_t size() const { return records_.size(); }

 private:
  std::vector<KeptRecord> records_;  // in the order added
  // (base entry, index into records_), ordered by base entry.
  std::vector<std::pair<uint64_t, uint32_t>> by_base_;
};

// A named data stream: its name and the size its VCN 0 piece gives (0 when
// no piece starts there).
struct StreamRow {
  const unsigned char* name;
  uint8_t name_length;
  uint64_t size;
};

struct FileView {
  const uint64_t* times = nullptr;  // $STANDARD_INFORMATION's, or null
  // The names that give rows: every POSIX, Win32 or Win32-and-DOS name in
  // the order they stand (base record first, then extension records); the
  // DOS-only names when there is no other.
  std::vector<const NameAttribute*> names;
  uint64_t data_size = 0;          // the unnamed stream's, from its VCN 0 piece
  std::vector<StreamRow> streams;  // named, in order of first appearance
};

// Gathers the view of the file whose base record is `base` and whose
// extension records are `extensions` (in entry order).
void gather_file(const Record& base, std::span<const Record* const> extensions,
                 FileView& view);

}  // namespace trewint
