// One FILE record of the MFT: the update-sequence fixups, the walk over its
// attributes, and what the listing needs from it.  Nothing here reads
// outside the record, whatever its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace trewint {

// A reference to a record: entry number (48 bits) and sequence number.
struct FileReference {
  uint64_t entry = 0;
  uint16_t sequence = 0;
  bool operator==(const FileReference&) const = default;
};

inline FileReference split_reference(uint64_t raw) {
  return {raw & 0xFFFFFFFFFFFFull, static_cast<uint16_t>(raw >> 48)};
}

// The 64-bit form of `r`, as split_reference reads it.
inline uint64_t raw_reference(FileReference r) {
  return r.entry | static_cast<uint64_t>(r.sequence) << 48;
}

// The sequence number NTFS gives a record as it frees it: one more, from
// 0xFFFF on to 1.  A freed folder's record so holds one more than the
// references its files and its index entries keep.
inline uint16_t sequence_after_freeing(uint16_t sequence) {
  return sequence == 0xFFFF ? uint16_t{1} : static_cast<uint16_t>(sequence + 1);
}

// The sequence number that a record not in use now, of sequence
// `sequence`, had while its file lived, as its folders' indexes and the
// change journal name it: one less, 0xFFFF for 1; none for 0, which NTFS
// does not give a record it frees.
inline std::optional<uint16_t> sequence_before_freeing(uint16_t sequence) {
  if (sequence == 0) return std::nullopt;
  if (sequence == 1) return uint16_t{0xFFFF};
  return static_cast<uint16_t>(sequence - 1);
}

// Attribute types.
inline constexpr uint32_t kStandardInformationType = 0x10;
inline constexpr uint32_t kAttributeListType = 0x20;
inline constexpr uint32_t kFileNameType = 0x30;
inline constexpr uint32_t kDataType = 0x80;
inline constexpr uint32_t kIndexRootType = 0x90;
inline constexpr uint32_t kIndexAllocationType = 0xA0;
inline constexpr uint32_t kBitmapType = 0xB0;

// Name spaces of a $FILE_NAME attribute.
inline constexpr uint8_t kPosixName = 0;
inline constexpr uint8_t kWin32Name = 1;
inline constexpr uint8_t kDosName = 2;
inline constexpr uint8_t kWin32AndDosName = 3;

// A $FILE_NAME value.  `name` points at `length` UTF-16LE code units inside
// the record (or inside a copy that owns them).
struct NameAttribute {
  FileReference parent;
  uint64_t times[4] = {};  // created, modified, record changed, accessed
  uint8_t name_space = 0;
  uint8_t length = 0;
  const unsigned char* name = nullptr;
  uint16_t instance = 0;    // the attribute's instance number in its record
  uint32_t value_size = 0;  // the attribute value's length in bytes
};

// A $DATA attribute, or the piece of one that this record holds.  `name`
// (UTF-16LE, `name_length` code units) is empty for the unnamed stream.
struct DataAttribute {
  const unsigned char* name = nullptr;
  uint8_t name_length = 0;
  uint64_t first_vcn = 0;  // 0 for a resident value
  uint64_t size = 0;       // resident value length or non-resident data size
  uint16_t instance = 0;   // the attribute's instance number in its record
  // The value itself when it is resident (`size` bytes); null otherwise.
  const unsigned char* value = nullptr;
};

// An $INDEX_ROOT attribute (always resident): its name ("$I30" for a
// folder's names) and the length of its value.
struct IndexRootAttribute {
  const unsigned char* name = nullptr;
  uint8_t name_length = 0;
  uint16_t instance = 0;
  uint32_t size = 0;
};

struct Record {
  uint16_t sequence = 0;
  uint16_t flags = 0;
  FileReference base;  // all zero for a base record
  bool has_standard_information = false;
  uint64_t times[4] = {};        // $STANDARD_INFORMATION: created, modified,
                                 // record changed, accessed
  uint32_t file_attributes = 0;  // its DOS flags (read-only 0x1, hidden 0x2)
  uint32_t owner_id = 0;  // its owner id; 0 when it is too short to hold one
  std::vector<NameAttribute> names;  // in the order they stand
  std::vector<DataAttribute> streams;
  std::vector<IndexRootAttribute> indexes;

  bool in_use() const { return flags & 0x0001; }
  bool is_directory() const { return flags & 0x0002; }
  bool is_base() const { return base.entry == 0 && base.sequence == 0; }
};

// The update-sequence protection of FILE records and INDX blocks: the
// last two bytes of each 512-byte sector hold the sequence number, and
// the array in the header keeps what they held.
inline constexpr size_t kFixupSector = 512;

// Checks and undoes the protection of bytes[0, size), whose header gives
// the array's offset (at 4) and count (at 6): the count must be one more
// than the sectors, the array inside the bytes, and every sector end equal
// to its first value.  Restores the sector ends and returns true, or
// returns false with the bytes unchanged.  `size` is a multiple of 512 up
// to 65536, or the result is false.
bool apply_fixups(unsigned char* bytes, size_t size);

enum class RecordState {
  kEmpty,     // every byte is zero
  kDamaged,   // neither empty nor readable
  kReadable,  // `record` describes it
};

// Reads the record in bytes[0, size), size a multiple of 512.  Applies the
// fixups in place (the bytes are changed only when the record is readable
// so far), then walks the attributes.  On kReadable, `record` is filled and
// its names point into `bytes`; otherwise its contents are unspecified.
RecordState parse_record(unsigned char* bytes, size_t size, Record& record);

// Calls each(attribute, length) for the attributes of the record in
// bytes[0, size) in order, from the offset its header gives (the fixups
// applied), to the end marker, or to an attribute shorter than a resident
// header or running past the record.  For a record that parse_record reads
// as readable, that is every attribute it has.
void for_each_attribute(
    const unsigned char* bytes, size_t size,
    const std::function<void(const unsigned char*, size_t)>& each);

// The record size that record 0's header gives (bytes allocated): a power
// of two from 512 to 65536, or 0 when `header` (of `size` bytes) is too
// short or gives another value.
uint32_t record_size_from_header(const unsigned char* header, size_t size);

}  // namespace trewint
