// The change journal: $Extend\$UsnJrnl and the records of its $J stream.
//
// $J holds records one after another, each 8-byte aligned; where the next
// record does not fit in what is left of a 4096-byte page, NTFS leaves the
// rest of the page zero and goes on at the next.  It frees the oldest part
// of the stream as it grows, leaving it sparse, so the records start far
// into it; only the stored stretches are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evidence/byte_source.h"
#include "ntfs/attribute_data.h"
#include "ntfs/file_entry.h"
#include "ntfs/record.h"

namespace trewint {

inline constexpr uint64_t kExtendEntry = 11;  // the $Extend folder
inline constexpr size_t kJournalPage = 4096;

inline constexpr uint32_t kReasonFileCreate = 0x00000100;
inline constexpr uint32_t kReasonRenameOldName = 0x00001000;
inline constexpr uint32_t kAttributeDirectory = 0x00000010;

// One record of version 2 or 3.  A version 3 record gives 128-bit file
// ids; on NTFS their low 64 bits are the file reference (entry number in
// bits 0-47, sequence number in 48-63) and the high 64 are zero: `file`
// and `parent` take those low bits, whatever the high ones hold.
struct UsnRecord {
  uint64_t offset = 0;  // byte of $J where the record starts
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  FileReference file;
  FileReference parent;
  int64_t usn = 0;
  uint64_t timestamp = 0;  // FILETIME
  uint32_t reasons = 0;
  uint32_t source_info = 0;
  uint32_t security_id = 0;
  uint32_t attributes = 0;
  const unsigned char* name = nullptr;  // UTF-16LE, in the reader's buffer
  size_t name_units = 0;
};

enum class UsnRecordKind {
  kNamed,    // version 2 or 3: `record` is filled
  kRange,    // version 4: ranges of a file's data, no name
  kDamaged,  // no record can start here
};

// The longest record read: a version 3 header and a name of 65535 bytes.
inline constexpr size_t kMaxUsnRecord = 65616;

// Reads the record that starts at p[0], with `available` bytes of the
// stream from there (at least 4).  On kNamed and kRange, `length` is its
// length.  A record is damaged when its length is under its version's
// header, not a multiple of 8, over kMaxUsnRecord or past `available`;
// its major version is not 2, 3 or 4; its name is of an odd number of
// bytes or lies outside it or over its header; or its extents (version
// 4) lie outside it.
UsnRecordKind parse_usn_record(const unsigned char* p, size_t available,
                               UsnRecord& record, uint32_t& length);

struct UsnCounts {
  uint64_t named = 0;    // records of version 2 and 3
  uint64_t ranges = 0;   // records of version 4
  uint64_t damaged = 0;  // places where no record could be read
  uint64_t records() const { return named + ranges + damaged; }
};

// Reads the records in the `stored` stretches of `journal` (a $J stream,
// or a copy of one), in order, and calls `on_record` for each record of
// version 2 or 3; the record's name lives until the call returns.  Within
// a stretch: a length of zero moves on to the next 4096-byte page of the
// stream; a place where no record can be is counted damaged once, and the
// reader moves on 8 bytes at a time until a record can be read there (a
// zero length then counts as no record).  Memory stays that of a buffer
// of a few megabytes.  Throws what `journal` throws.
UsnCounts read_usn_records(
    ByteSource& journal, const std::vector<ByteRange>& stored,
    const std::function<void(const UsnRecord&)>& on_record);

// True when `view` (of a base record in use) is $Extend\$UsnJrnl: one of
// its names is "$UsnJrnl" in the folder in entry 11.
bool is_usn_journal(const Record& record, const FileView& view);

// The $J stream of the journal whose base record is slot `entry`.
struct JournalStream {
  std::unique_ptr<ByteSource> bytes;  // $J's data; reads the volume
  std::vector<ByteRange> stored;      // the stretches that hold records
  uint64_t data_size = 0;
};

// Finds $J through `access` (which must name the volume) and reads its
// runs.  Throws common::InputError "cannot read the change journal
// ($UsnJrnl, record {entry}): {why}" as find_attribute does, and when the
// file has no $J.
JournalStream open_usn_journal(const MftAccess& access, uint64_t entry);

// Appends the names of the bits of `reasons` (USN_REASON_*) and of
// `attributes` (FILE_ATTRIBUTE_*) without their prefix, in bit order,
// joined by '|', then any bits without a name as one 0x… hex word.
void append_reason_names(uint32_t reasons, std::string& out);
void append_attribute_names(uint32_t attributes, std::string& out);

}  // namespace trewint
