// Test-only: FILE records and whole MFT files written byte by byte, with
// chosen attributes, so that each rule of the reader can be shown on a
// record made for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ntfs/file_entry.h"
#include "ntfs/record.h"

namespace trewint::testing {

using Times = std::array<uint64_t, 4>;

class RecordBuilder {
 public:
  explicit RecordBuilder(uint32_t size = 1024);

  RecordBuilder& sequence(uint16_t s);
  RecordBuilder& in_use(bool on);
  RecordBuilder& directory(bool on);
  RecordBuilder& base(uint64_t entry, uint16_t sequence);
  // The 72-byte form, with DOS flags `flags` and owner id `owner`.
  RecordBuilder& standard_information(Times times, uint32_t flags = 0,
                                      uint32_t owner = 0);
  RecordBuilder& file_name(FileReference parent, const std::u16string& name,
                           uint8_t name_space = kWin32Name, Times times = {});
  RecordBuilder& resident_data(const std::u16string& name,
                               const std::string& value);
  RecordBuilder& non_resident_data(const std::u16string& name,
                                   uint64_t first_vcn, uint64_t size);
  // Any attribute, as its bytes stand.
  RecordBuilder& attribute(const std::string& bytes);

  // The record as it reads after the fixups: header, the attributes in the
  // order added (each numbered by its place, from 0, unless its bytes give
  // an instance number), the end marker, zeros.  The update-sequence array is
  // at 0x30 with the number 0x0101 and the sector ends' values.
  std::string image() const;
  // Offset of the i-th attribute added in image().
  size_t attribute_offset(size_t i) const;
  // image() as written to disk: each sector end moved into the array.
  std::string build() const;

 private:
  uint32_t size_;
  uint16_t sequence_ = 1;
  uint16_t flags_ = 0x0001;
  uint64_t base_ = 0;
  std::vector<std::string> attributes_;
};

// Applies the update-sequence protection to `image` as its header
// describes it, with `usn` as the number written at each sector end.
void protect(std::string& image, uint16_t usn = 0x0101);

// `s` as UTF-16LE bytes.
std::string utf16le(const std::u16string& s);

// `n` rounded up to a multiple of 8, as attributes and entries are.
size_t align8(size_t n);

// An $ATTRIBUTE_LIST entry for the attribute of `type` named `name` from
// `first_vcn` on, held by record `holder`: the 26-byte header, the name,
// zeros to a multiple of 8 bytes.
std::string attribute_list_entry(uint32_t type, const std::u16string& name,
                                 FileReference holder, uint64_t first_vcn = 0);

// A resident attribute of `type` holding `value`, named `name`.
std::string resident_attribute(uint32_t type, const std::u16string& name,
                               const std::string& value);

// The record `builder` builds, parsed and kept as slot `entry`; throws
// std::logic_error when it does not read as readable.
KeptRecord parsed(uint64_t entry, const RecordBuilder& builder);

// A whole MFT: record 0 is "$MFT" and record 5 the root folder unless
// replaced; slots not set are zero.
class MftBuilder {
 public:
  explicit MftBuilder(uint32_t record_size = 1024);
  // Sets slot `entry` to bytes (as on disk) or to a built record.
  MftBuilder& set(uint64_t entry, const std::string& bytes);
  MftBuilder& set(uint64_t entry, const RecordBuilder& record);
  // The file: slots up to the highest set, or `slots` when more.
  std::string bytes(uint64_t slots = 0) const;

 private:
  uint32_t record_size_;
  std::map<uint64_t, std::string> records_;
};

}  // namespace trewint::testing
