/*
 * Turns the raw bytes of a FILE record into a Record. parse_record checks the signature, has
 * apply_fixups restore the sector ends, reads the header fields and then lets walk_attributes
 * collect names, streams and index roots as pointers into the same buffer. The buffer must
 * therefore outlive the Record's use. for_each_attribute repeats the walk for callers that want
 * the raw attributes, and needs the fixups already applied.
 */
#include "ntfs/record.h"

#include <cstring>

#include "common/little_endian.h"

namespace trewint {
namespace {

constexpr uint32_t kEndMarker = 0xFFFFFFFF;

constexpr size_t kResidentHeader = 24;
constexpr size_t kNonResidentHeader = 64;
constexpr size_t kStandardInformationSize = 32;
// The fixed part of the value: the name's length stands at 64, its name space at 65, and the name
// itself starts at 66.
constexpr size_t kFileNameHeader = 66;
// $STANDARD_INFORMATION: the DOS flags at 32, the owner id at 48 (only in
// the longer form NTFS 3 writes).
constexpr size_t kFlagsEnd = 36;
constexpr size_t kOwnerIdEnd = 52;

bool all_zero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

// Walks the attributes; false when one breaks the record's bounds or the
// end marker is not reached.
bool walk_attributes(const unsigned char* bytes, size_t size, Record& r) {
  size_t at = common::load_u16(bytes + 0x14);
  for (;;) {
    // Only 4 bytes are required here because the end marker may be the last thing in the record;
    // an attribute needs 8 for its type and length.
    if (at + 4 > size) return false;
    const unsigned char* a = bytes + at;
    const uint32_t type = common::load_u32(a);
    if (type == kEndMarker) return true;
    if (at + 8 > size) return false;
    const size_t length = common::load_u32(a + 4);
    // The minimum length also makes every pass move forward, so the walk ends.
    if (length > size - at || length < kResidentHeader) return false;
    const bool non_resident = a[8] != 0;
    if (non_resident && length < kNonResidentHeader) return false;
    const uint8_t name_length = a[9];
    const size_t name_offset = common::load_u16(a + 10);
    if (name_length && name_offset + 2 * size_t{name_length} > length) {
      return false;
    }
    // An empty name's offset is not looked at, nor pointed past the record.
    const unsigned char* name = name_length ? a + name_offset : a;
    const uint16_t instance = common::load_u16(a + 14);
    if (!non_resident) {
      const size_t value_length = common::load_u32(a + 16);
      const size_t value_offset = common::load_u16(a + 20);
      if (value_offset + value_length > length) return false;
      const unsigned char* v = a + value_offset;
      if (type == kStandardInformationType) {
        if (value_length < kStandardInformationSize) return false;
        // The first such attribute wins; a later one is checked for length but not read.
        if (!r.has_standard_information) {
          r.has_standard_information = true;
          for (int i = 0; i < 4; ++i) r.times[i] = common::load_u64(v + 8 * i);
          // A 48-byte value, for example, gives the flags but leaves the owner id 0.
          r.file_attributes =
              value_length >= kFlagsEnd ? common::load_u32(v + 32) : 0;
          r.owner_id =
              value_length >= kOwnerIdEnd ? common::load_u32(v + 48) : 0;
        }
      } else if (type == kFileNameType) {
        // The first test makes v[64] readable for the second: a name of 4 units needs 66 + 8 = 74
        // bytes.
        if (value_length < kFileNameHeader ||
            value_length < kFileNameHeader + 2 * size_t{v[64]}) {
          return false;
        }
        NameAttribute n;
        n.parent = split_reference(common::load_u64(v));
        for (int i = 0; i < 4; ++i)
          n.times[i] = common::load_u64(v + 8 + 8 * i);
        n.length = v[64];
        n.name_space = v[65];
        n.name = v + kFileNameHeader;
        n.instance = instance;
        n.value_size = static_cast<uint32_t>(value_length);
        r.names.push_back(n);
      } else if (type == kDataType) {
        r.streams.push_back({name, name_length, 0, value_length, instance, v});
      } else if (type == kIndexRootType) {
        r.indexes.push_back(
            {name, name_length, instance, static_cast<uint32_t>(value_length)});
      }
    } else if (type == kDataType) {
      // A stream split over several attributes gives one entry for each piece, told apart by
      // first_vcn.
      r.streams.push_back({name, name_length, common::load_u64(a + 16),
                           common::load_u64(a + 48), instance, nullptr});
    }
    at += length;
  }
}

}  // namespace

bool apply_fixups(unsigned char* bytes, size_t size) {
  if (size < kFixupSector || size % kFixupSector != 0 || size > 65536) {
    return false;
  }
  const size_t sectors = size / kFixupSector;
  const size_t offset = common::load_u16(bytes + 4);
  const size_t count = common::load_u16(bytes + 6);
  // A 1024-byte record has 2 sectors and so needs a count of 3: the sequence number and two saved
  // values.
  if (count != sectors + 1 || offset + 2 * count > size) return false;
  // The array is read whole before any sector end is restored, as it may
  // itself lie over one.
  uint16_t array[65536 / kFixupSector + 1];
  for (size_t i = 0; i < count; ++i)
    array[i] = common::load_u16(bytes + offset + 2 * i);
  // Every sector is checked before any is changed, so that a failure leaves the bytes as they
  // were.
  for (size_t i = 0; i < sectors; ++i) {
    if (common::load_u16(bytes + i * kFixupSector + kFixupSector - 2) !=
        array[0])
      return false;
  }
  for (size_t i = 0; i < sectors; ++i) {
    unsigned char* end = bytes + i * kFixupSector + kFixupSector - 2;
    end[0] = static_cast<unsigned char>(array[i + 1]);
    end[1] = static_cast<unsigned char>(array[i + 1] >> 8);
  }
  return true;
}

void for_each_attribute(
    const unsigned char* bytes, size_t size,
    const std::function<void(const unsigned char*, size_t)>& each) {
  size_t at = common::load_u16(bytes + 0x14);
  // An end marker in the last 4 bytes fails this test, which ends the walk just the same.
  while (at + 8 <= size) {
    const unsigned char* a = bytes + at;
    if (common::load_u32(a) == kEndMarker) return;
    const size_t length = common::load_u32(a + 4);
    if (length < kResidentHeader || length > size - at) return;
    each(a, length);
    at += length;
  }
}

RecordState parse_record(unsigned char* bytes, size_t size, Record& r) {
  // The Record may be reused from one call to the next. The times are not cleared, so they count
  // only while has_standard_information is true.
  r.has_standard_information = false;
  r.file_attributes = 0;
  r.owner_id = 0;
  r.names.clear();
  r.streams.clear();
  r.indexes.clear();
  // apply_fixups runs last, once the signature matches. Success changes the bytes, so a buffer
  // should be parsed once per read: a second call would compare the restored sector ends with the
  // sequence number.
  if (size < kFixupSector || size % kFixupSector != 0 ||
      std::memcmp(bytes, "FILE", 4) != 0 || !apply_fixups(bytes, size)) {
    return all_zero(bytes, size) ? RecordState::kEmpty : RecordState::kDamaged;
  }
  r.sequence = common::load_u16(bytes + 0x10);
  r.flags = common::load_u16(bytes + 0x16);
  r.base = split_reference(common::load_u64(bytes + 0x20));
  if (!walk_attributes(bytes, size, r)) return RecordState::kDamaged;
  return RecordState::kReadable;
}

uint32_t record_size_from_header(const unsigned char* header, size_t size) {
  // 0x20 bytes are just enough to hold the 4-byte field at 0x1C.
  if (size < 0x20) return 0;
  const uint32_t allocated = common::load_u32(header + 0x1C);
  for (uint32_t s = 512; s <= 65536; s *= 2) {
    if (allocated == s) return s;
  }
  return 0;
}

}  // namespace trewint
