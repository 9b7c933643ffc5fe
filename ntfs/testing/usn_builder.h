// Test-only: change journal records and $J streams written byte by byte.
#pragma once

#include <cstdint>
#include <string>

#include "ntfs/record.h"

namespace trewint::testing {

// The fields of a record of version 2 or 3.
struct UsnFields {
  uint16_t major = 2;
  FileReference file;
  FileReference parent;
  int64_t usn = 0;
  uint64_t timestamp = 0;
  uint32_t reasons = 0;
  uint32_t source_info = 0;
  uint32_t security_id = 0;
  uint32_t attributes = 0;
  std::u16string name;
  // Set in the high 64 bits of each file id of a version 3 record.
  uint64_t high_id_bits = 0;
};

// The record, its length rounded up to 8 bytes.
std::string usn_record(const UsnFields& f);

// A record of version 4 for `file` with `extents` extents of 16 bytes.
std::string usn_range_record(FileReference file, int64_t usn, uint16_t extents);

// A $J stream: records laid one after another as NTFS lays them, a record
// that would cross a 4096-byte page starting the next page instead.
class JournalBuilder {
 public:
  // Appends `record` (at the next page when it does not fit in this one);
  // returns the offset it lands at.
  uint64_t add(const std::string& record);
  // Appends `bytes` as they are, where the stream stands.
  uint64_t raw(const std::string& bytes);
  // Zeros to the end of the current page.
  void end_page();
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace trewint::testing
