/*
 * Decides whether a file can be read as an MFT and how it divides into records. check_mft reads
 * the start of the file once, takes the record size from the raw header, then has parse_record
 * undo the fixups and gather the names of record 0. If none of those names fits,
 * extension_names_mft reads the early records one by one.
 */
#include "ntfs/mft_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "ntfs/record.h"

namespace trewint {

namespace {

// Records after 0 searched for the one that holds its name.
constexpr uint64_t kNameSearch = 1024;

bool names_mft(const Record& record) {
  static const unsigned char kMftName[] = {'$', 0, 'M', 0, 'F', 0, 'T', 0};
  // The length counts UTF-16 units, so 4 units are 8 bytes; testing it first keeps memcmp inside
  // the name.
  return std::any_of(
      record.names.begin(), record.names.end(), [](const NameAttribute& n) {
        return n.length == 4 && std::memcmp(n.name, kMftName, 8) == 0;
      });
}

// When record 0 has an attribute list, its $FILE_NAME may stand in one of
// its extension records, which lie early in the MFT.
bool extension_names_mft(ByteSource& source, uint32_t record_size,
                         uint64_t file_size) {
  const uint64_t slots = std::min(file_size / record_size, kNameSearch);
  std::vector<unsigned char> bytes(record_size);
  Record record;
  for (uint64_t i = 1; i < slots; ++i) {
    if (source.read_at(i * record_size, reinterpret_cast<char*>(bytes.data()),
                       record_size) != record_size) {
      return false;
    }
    // A base record also has base.entry 0; is_base() rules it out, which leaves references to
    // entry 0 with a nonzero sequence.
    if (parse_record(bytes.data(), record_size, record) ==
            RecordState::kReadable &&
        record.in_use() && record.base.entry == 0 && !record.is_base() &&
        names_mft(record)) {
      return true;
    }
  }
  return false;
}

}  // namespace

MftLayout check_mft(ByteSource& source, const std::string& name) {
  auto refuse = [&](const std::string& why) {
    return common::InputError("'" + name + "' is not an MFT: " + why);
  };
  const uint64_t file_size = source.size();
  // 65536 bytes hold the largest record size accepted, so one read serves before the size is
  // known.
  std::vector<unsigned char> bytes(65536);
  size_t got = source.read_at(
      0, reinterpret_cast<char*>(bytes.data()),
      static_cast<size_t>(std::min<uint64_t>(file_size, bytes.size())));
  if (got < 4 || std::memcmp(bytes.data(), "FILE", 4) != 0) {
    throw refuse("record 0 is not a FILE record");
  }
  MftLayout layout;
  layout.record_size = record_size_from_header(bytes.data(), got);
  if (layout.record_size == 0) {
    throw refuse("record 0 gives no record size");
  }
  if (got < layout.record_size) {
    throw refuse("the file is shorter than one record");
  }
  Record record;
  if (parse_record(bytes.data(), layout.record_size, record) !=
      RecordState::kReadable) {
    throw refuse("record 0 is damaged");
  }
  if (!record.in_use() || !record.is_base() ||
      !(names_mft(record) ||
        extension_names_mft(source, layout.record_size, file_size))) {
    throw refuse("record 0 is not the MFT's own record");
  }
  // The division drops a partial record at the end: 2500 bytes of 1024-byte records give 2 slots.
  layout.slots = file_size / layout.record_size;
  return layout;
}

}  // namespace trewint
