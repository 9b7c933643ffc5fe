/*
 * Writes MFT records byte by byte for tests. The chained calls collect header fields and finished
 * attributes; image lays them out with an end marker, and build then applies the update sequence.
 * Attributes keep the order in which they were added, and their offsets follow from the sizes of
 * those before. Finished records can be put together into one file image, each at the slot of its
 * entry number.
 */
#include "ntfs/testing/record_builder.h"

#include <algorithm>
#include <stdexcept>

#include "common/testing/little_endian.h"

namespace trewint::testing {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;
using common::testing::put_u64;

constexpr size_t kArrayOffset = 0x30;

}  // namespace

// Low byte first, each unit as it stands, so unpaired surrogates can be written too.
std::string utf16le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

std::string attribute_list_entry(uint32_t type, const std::u16string& name,
                                 FileReference holder, uint64_t first_vcn) {
  std::string e(align8(26 + 2 * name.size()), '\0');
  put_u32(e, 0, type);
  put_u16(e, 4, static_cast<uint16_t>(e.size()));
  e[6] = static_cast<char>(name.size());
  e[7] = 26;
  put_u64(e, 8, first_vcn);
  put_u64(e, 16, raw_reference(holder));
  e.replace(26, 2 * name.size(), utf16le(name));
  return e;
}

// The length field holds the padded size while the value's size stays exact: an unnamed hello
// starts at 24 and ends at 29, and the attribute takes 32 bytes. Byte 8 stays 0, which marks it
// resident.
std::string resident_attribute(uint32_t type, const std::u16string& name,
                               const std::string& value) {
  const size_t name_offset = 24;
  const size_t value_offset = align8(name_offset + 2 * name.size());
  std::string a(align8(value_offset + value.size()), '\0');
  put_u32(a, 0, type);
  put_u32(a, 4, static_cast<uint32_t>(a.size()));
  a[9] = static_cast<char>(name.size());
  put_u16(a, 10, static_cast<uint16_t>(name_offset));
  put_u32(a, 16, static_cast<uint32_t>(value.size()));
  put_u16(a, 20, static_cast<uint16_t>(value_offset));
  a.replace(name_offset, 2 * name.size(), utf16le(name));
  a.replace(value_offset, value.size(), value);
  return a;
}

RecordBuilder::RecordBuilder(uint32_t size) : size_(size) {}

RecordBuilder& RecordBuilder::sequence(uint16_t s) {
  sequence_ = s;
  return *this;
}
// Changes bit 0 alone, so it can be called before or after directory, which has bit 1.
RecordBuilder& RecordBuilder::in_use(bool on) {
  flags_ = static_cast<uint16_t>(on ? flags_ | 1 : flags_ & ~1);
  return *this;
}
RecordBuilder& RecordBuilder::directory(bool on) {
  flags_ = static_cast<uint16_t>(on ? flags_ | 2 : flags_ & ~2);
  return *this;
}
// The entry is not masked, so one of 2^48 or more would run into the sequence.
RecordBuilder& RecordBuilder::base(uint64_t entry, uint16_t sequence) {
  base_ = entry | static_cast<uint64_t>(sequence) << 48;
  return *this;
}

RecordBuilder& RecordBuilder::standard_information(Times times, uint32_t flags,
                                                   uint32_t owner) {
  std::string v(72, '\0');
  for (size_t i = 0; i < 4; ++i) put_u64(v, 8 * i, times[i]);
  put_u32(v, 32, flags);
  put_u32(v, 48, owner);
  return attribute(resident_attribute(0x10, u"", v));
}

// The name's length is stored in one byte, in UTF-16 units, so a name can have at most 255 of
// them.
RecordBuilder& RecordBuilder::file_name(FileReference parent,
                                        const std::u16string& name,
                                        uint8_t name_space, Times times) {
  std::string v(66, '\0');
  put_u64(v, 0, parent.entry | static_cast<uint64_t>(parent.sequence) << 48);
  for (size_t i = 0; i < 4; ++i) put_u64(v, 8 + 8 * i, times[i]);
  v[64] = static_cast<char>(name.size());
  v[65] = static_cast<char>(name_space);
  v += utf16le(name);
  return attribute(resident_attribute(0x30, u"", v));
}

RecordBuilder& RecordBuilder::resident_data(const std::u16string& name,
                                            const std::string& value) {
  return attribute(resident_attribute(0x80, name, value));
}

RecordBuilder& RecordBuilder::non_resident_data(const std::u16string& name,
                                                uint64_t first_vcn,
                                                uint64_t size) {
  const size_t name_offset = 64;
  const size_t runs = align8(name_offset + 2 * name.size());
  // The last 8 bytes stay zero, so the run list ends at once and maps no clusters, whatever the
  // size says.
  std::string a(runs + 8, '\0');
  put_u32(a, 0, 0x80);
  put_u32(a, 4, static_cast<uint32_t>(a.size()));
  a[8] = 1;
  a[9] = static_cast<char>(name.size());
  put_u16(a, 10, static_cast<uint16_t>(name_offset));
  put_u64(a, 16, first_vcn);
  put_u64(a, 24, first_vcn + (size + 4095) / 4096);
  put_u16(a, 32, static_cast<uint16_t>(runs));
  put_u64(a, 40, (size + 4095) / 4096 * 4096);
  put_u64(a, 48, size);
  put_u64(a, 56, size);
  a.replace(name_offset, 2 * name.size(), utf16le(name));
  return attribute(a);
}

RecordBuilder& RecordBuilder::attribute(const std::string& bytes) {
  attributes_.push_back(bytes);
  return *this;
}

// i may equal the number of attributes, which gives the end marker's place; a larger one would
// read past the vector. In 1024 bytes the array ends at 0x30 + 6 = 0x36, so the first attribute is
// at 0x38.
size_t RecordBuilder::attribute_offset(size_t i) const {
  size_t at = align8(kArrayOffset + 2 * (size_ / 512 + 1));
  for (size_t k = 0; k < i; ++k) at += attributes_[k].size();
  return at;
}

std::string RecordBuilder::image() const {
  std::string r(size_, '\0');
  r.replace(0, 4, "FILE");
  put_u16(r, 4, kArrayOffset);
  put_u16(r, 6, static_cast<uint16_t>(size_ / 512 + 1));
  put_u16(r, 0x10, sequence_);
  put_u16(r, 0x12, 1);
  put_u16(r, 0x14, static_cast<uint16_t>(attribute_offset(0)));
  put_u16(r, 0x16, flags_);
  put_u32(r, 0x1C, size_);
  put_u64(r, 0x20, base_);
  size_t at = attribute_offset(0);
  for (size_t i = 0; i < attributes_.size(); ++i) {
    const std::string& a = attributes_[i];
    // Keeps 4 bytes free for the end marker written after the loop.
    if (at + a.size() + 4 > size_) throw std::length_error("record too full");
    r.replace(at, a.size(), a);
    // Numbers the attributes by position, but an id that the caller has set is kept.
    if (a.size() >= 16 && a[14] == 0 && a[15] == 0) {
      put_u16(r, at + 14, static_cast<uint16_t>(i));
    }
    at += a.size();
  }
  put_u32(r, at, 0xFFFFFFFF);
  put_u32(r, 0x18, static_cast<uint32_t>(at + 8));
  return r;
}

std::string RecordBuilder::build() const {
  std::string r = image();
  protect(r);
  return r;
}

// Run this once on an image: the sector ends are saved and then overwritten, so a second run would
// save the sequence number over the real bytes. The array's place is read from the header, so a
// changed offset is followed.
void protect(std::string& r, uint16_t usn) {
  // The header may have been changed to put the array out of place: what
  // falls outside the record is not written.
  auto put = [&](size_t at, char c) {
    if (at < r.size()) r[at] = c;
  };
  const size_t offset =
      static_cast<unsigned char>(r[4]) | static_cast<unsigned char>(r[5]) << 8;
  put(offset, static_cast<char>(usn & 0xFF));
  put(offset + 1, static_cast<char>(usn >> 8));
  for (size_t i = 0; i < r.size() / 512; ++i) {
    const size_t end = i * 512 + 510;
    put(offset + 2 + 2 * i, r[end]);
    put(offset + 3 + 2 * i, r[end + 1]);
    put_u16(r, end, usn);
  }
}

KeptRecord parsed(uint64_t entry, const RecordBuilder& builder) {
  std::string bytes = builder.build();
  Record record;
  if (parse_record(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                   record) != RecordState::kReadable) {
    throw std::logic_error("built record does not read");
  }
  return KeptRecord(entry, record);
}

// Starts with entries 0 and 5, which a later set for the same entry replaces. Entry 5 names itself
// as its parent, and its sequence of 5 matches the {5, 5} references.
MftBuilder::MftBuilder(uint32_t record_size) : record_size_(record_size) {
  set(0, RecordBuilder(record_size)
             .standard_information({1, 1, 1, 1})
             .file_name({5, 5}, u"$MFT", kWin32AndDosName)
             .non_resident_data(u"", 0, 1 << 20));
  set(5, RecordBuilder(record_size)
             .sequence(5)
             .directory(true)
             .standard_information({1, 1, 1, 1})
             .file_name({5, 5}, u".", kWin32AndDosName));
}

MftBuilder& MftBuilder::set(uint64_t entry, const std::string& bytes) {
  records_[entry] = bytes;
  return *this;
}

MftBuilder& MftBuilder::set(uint64_t entry, const RecordBuilder& record) {
  return set(entry, record.build());
}

// The file reaches to the highest entry set, and slots can only lengthen it: entries 0 and 5 alone
// give 6 slots. Slots not set stay zero, which reads as an empty record.
std::string MftBuilder::bytes(uint64_t slots) const {
  uint64_t count = records_.empty() ? 0 : records_.rbegin()->first + 1;
  if (slots > count) count = slots;
  std::string file(count * record_size_, '\0');
  for (const auto& [entry, bytes] : records_) {
    if (entry < count) {
      // A longer string is cut so that it cannot spill into the next slot; a shorter one is
      // followed by zeros.
      const size_t n = std::min<size_t>(bytes.size(), record_size_);
      file.replace(entry * record_size_, n, bytes, 0, n);
    }
  }
  return file;
}

}  // namespace trewint::testing
