/*
 * Writes change journal records field by field into zero-filled strings, so a field that is not
 * written reads as zero. The record functions know nothing of the stream; JournalBuilder takes
 * finished bytes, decides only where they land and returns that offset.
 */
#include "ntfs/testing/usn_builder.h"

#include "common/testing/little_endian.h"

namespace trewint::testing {
namespace {

using common::testing::put_u16;
using common::testing::put_u32;
using common::testing::put_u64;

constexpr size_t kPage = 4096;

}  // namespace

std::string usn_record(const UsnFields& f) {
  const bool v3 = f.major == 3;
  const size_t header = v3 ? 0x4C : 0x3C;
  // Rounds up to a multiple of 8: a version 2 record with a 5-unit name takes 60 + 10 = 70 bytes,
  // so 72.
  const size_t length = (header + 2 * f.name.size() + 7) & ~size_t{7};
  std::string r(length, '\0');
  put_u32(r, 0, static_cast<uint32_t>(length));
  put_u16(r, 4, f.major);
  size_t at = 8;
  put_u64(r, at, raw_reference(f.file));
  if (v3) put_u64(r, at + 8, f.high_id_bits);
  at += v3 ? 16 : 8;
  put_u64(r, at, raw_reference(f.parent));
  if (v3) put_u64(r, at + 8, f.high_id_bits);
  at += v3 ? 16 : 8;
  put_u64(r, at, static_cast<uint64_t>(f.usn));
  put_u64(r, at + 8, f.timestamp);
  put_u32(r, at + 16, f.reasons);
  put_u32(r, at + 20, f.source_info);
  put_u32(r, at + 24, f.security_id);
  put_u32(r, at + 28, f.attributes);
  put_u16(r, at + 32, static_cast<uint16_t>(2 * f.name.size()));
  put_u16(r, at + 34, static_cast<uint16_t>(header));
  for (size_t i = 0; i < f.name.size(); ++i) {
    put_u16(r, header + 2 * i, f.name[i]);
  }
  return r;
}

std::string usn_range_record(FileReference file, int64_t usn,
                             uint16_t extents) {
  std::string r(0x40 + 16 * size_t{extents}, '\0');
  put_u32(r, 0, static_cast<uint32_t>(r.size()));
  put_u16(r, 4, 4);
  put_u64(r, 8, raw_reference(file));
  put_u64(r, 0x28, static_cast<uint64_t>(usn));
  put_u16(r, 0x3C, extents);
  put_u16(r, 0x3E, 16);
  for (uint16_t i = 0; i < extents; ++i) {
    put_u64(r, 0x40 + 16 * i, 4096 * i);
    put_u64(r, 0x48 + 16 * i, 4096);
  }
  return r;
}

uint64_t JournalBuilder::add(const std::string& record) {
  // With 4000 bytes held, a 96-byte record ends exactly at 4096 and stays in the page; a 104-byte
  // one would end at 4104, so zeros are added and it starts at 4096.
  if (bytes_.size() % kPage + record.size() > kPage) end_page();
  return raw(record);
}

uint64_t JournalBuilder::raw(const std::string& bytes) {
  const uint64_t at = bytes_.size();
  bytes_ += bytes;
  return at;
}

void JournalBuilder::end_page() {
  if (bytes_.size() % kPage) bytes_.resize((bytes_.size() / kPage + 1) * kPage);
}

}  // namespace trewint::testing
