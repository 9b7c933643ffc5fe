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

// A named data stream: its name, the size its VCN 0 piece gives (0 when
// no piece starts there), and that piece's instance number and value.
struct StreamRow {
  const unsigned char* name;
  uint8_t name_length;
  uint64_t size;
  uint16_t instance = 0;  // of its VCN 0 piece, else of its first piece
  // The stream's bytes (`size` of them) when its VCN 0 piece is resident;
  // null when the data lies outside the record or no piece starts at 0.
  const unsigned char* value = nullptr;
};

struct FileView {
  const uint64_t* times = nullptr;  // $STANDARD_INFORMATION's, or null
  uint32_t file_attributes = 0;     // $STANDARD_INFORMATION's flags
  uint32_t owner_id = 0;            // and owner id
  // The names that give rows: every POSIX, Win32 or Win32-and-DOS name in
  // the order they stand (base record first, then extension records); the
  // DOS-only names when there is no other.
  std::vector<const NameAttribute*> names;
  bool has_data = false;           // whether an unnamed $DATA stream is there
  uint64_t data_size = 0;          // the unnamed stream's, from its VCN 0 piece
  uint16_t data_instance = 0;      // its VCN 0 piece's (else first piece's)
  std::vector<StreamRow> streams;  // named, in order of first appearance
  // Every $INDEX_ROOT, in the order they stand.
  std::vector<const IndexRootAttribute*> indexes;
};

// Gathers the view of the file whose base record is `base` and whose
// extension records are `extensions` (in entry order).
void gather_file(const Record& base, std::span<const Record* const> extensions,
                 FileView& view);

}  // namespace trewint
