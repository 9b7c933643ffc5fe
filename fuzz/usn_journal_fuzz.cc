// trewint's change journal reader and journal file on arbitrary bytes.  The
// first byte picks where the stored stretch starts (a multiple of 8 bytes
// into the rest, up to 2040); the rest is the $J.  Every record handed over
// starts inside the stretch, after the one before, 8-byte aligned, and its
// name lies inside it; the counts agree with the records handed over, and
// the journal file is UTF-8 with a row of 15 fields for each of them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "evidence/byte_source.h"
#include "fuzz/fuzz_check.h"
#include "ntfs/folders.h"
#include "ntfs/usn_journal.h"
#include "trewint/journal_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t start = 8u * data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  trewint::MemorySource source(bytes);
  const std::vector<trewint::ByteRange> stored = {
      {start, bytes.size() > start ? bytes.size() - start : 0}};

  uint64_t handed = 0;
  uint64_t next = start;
  const trewint::UsnCounts counts = trewint::read_usn_records(
      source, stored, [&](const trewint::UsnRecord& r) {
        FUZZ_CHECK(r.offset >= next && r.offset % 8 == 0,
                   "record at " + std::to_string(r.offset));
        const uint32_t length = static_cast<uint32_t>(
            static_cast<unsigned char>(bytes[r.offset]) |
            static_cast<unsigned char>(bytes[r.offset + 1]) << 8 |
            static_cast<unsigned char>(bytes[r.offset + 2]) << 16 |
            static_cast<uint32_t>(
                static_cast<unsigned char>(bytes[r.offset + 3]))
                << 24);
        FUZZ_CHECK(r.offset + length <= bytes.size(), "record past the end");
        FUZZ_CHECK(r.major_version == 2 || r.major_version == 3, "version");
        // The name lies inside the record, whose bytes the reader copied.
        std::string copy(bytes.substr(r.offset, length));
        const std::string name(reinterpret_cast<const char*>(r.name),
                               2 * r.name_units);
        FUZZ_CHECK(copy.find(name) != std::string::npos, "name not in record");
        next = r.offset + length;
        ++handed;
      });
  FUZZ_CHECK(counts.named == handed, "records counted");

  trewint::FolderTable folders;
  folders.finish();
  std::string text;
  const trewint::UsnCounts again = trewint::write_journal_file(
      source, stored, folders, "\n", [&](std::string_view s) { text += s; });
  FUZZ_CHECK(again.named == counts.named && again.ranges == counts.ranges &&
                 again.damaged == counts.damaged,
             "the two readings differ");
  FUZZ_CHECK(common::is_valid_utf8(text), "journal file not UTF-8");
  uint64_t rows = 0;
  int commas = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ',') ++commas;
    if (c == '\n') {
      FUZZ_CHECK(commas == 14,
                 "row of " + std::to_string(commas + 1) + " fields");
      commas = 0;
      ++rows;
    }
  }
  FUZZ_CHECK(!quoted && commas == 0, "last row not ended");
  FUZZ_CHECK(rows == handed + 1, "rows written");
  return 0;
}
