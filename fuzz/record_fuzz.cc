// trewint's record parser and listing on arbitrary bytes.  The first byte
// chooses the form:
// - even: the rest is one record (of 512 to 4096 bytes, chosen by the
//   second byte; cut or padded with zeros), parsed and listed alone; every
//   name, stream name, resident value and index name of a readable record
//   lies inside it;
// - odd: the rest is the slots after a valid record 0 in an MFT of that
//   record size, listed whole, with the rows of its folders' indexes.
// Either way every row is UTF-8 with the 23 fields of the header, every
// body file line UTF-8 with 11 fields, and the counts agree with the rows
// and lines written.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "ntfs/file_entry.h"
#include "ntfs/folders.h"
#include "ntfs/mft_file.h"
#include "ntfs/record.h"
#include "trewint/body_file.h"
#include "trewint/list_mft.h"
#include "trewint/listing.h"

namespace {

void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A readable record 0: in use, with a $FILE_NAME "$MFT" in the root.
std::string mft_record(uint32_t size) {
  std::string r(size, '\0');
  const size_t count = size / 512 + 1;
  const size_t first = (0x30 + 2 * count + 7) & ~size_t{7};
  r.replace(0, 4, "FILE");
  put16(r, 4, 0x30);
  put16(r, 6, static_cast<uint16_t>(count));
  put16(r, 0x10, 1);
  put16(r, 0x14, static_cast<uint16_t>(first));
  put16(r, 0x16, 1);
  put16(r, 0x1C, static_cast<uint16_t>(size));
  r[0x1E] = static_cast<char>(size >> 16);
  // $FILE_NAME: 24-byte header, 66-byte value and a 4-unit name.
  const size_t a = first;
  put16(r, a, 0x30);
  put16(r, a + 4, 24 + 66 + 8 + 6);
  put16(r, a + 16, 66 + 8);
  put16(r, a + 20, 24);
  r[a + 24] = 5;
  r[a + 24 + 6] = 5;
  r[a + 24 + 64] = 4;
  r[a + 24 + 65] = 3;
  r.replace(a + 24 + 66, 8, std::string("$\0M\0F\0T\0", 8));
  const size_t end = a + 24 + 66 + 8 + 6;
  put16(r, end, 0xFFFF);
  put16(r, end + 2, 0xFFFF);
  // Fixups: number 1 at each sector end, the bytes there (zero) kept.
  put16(r, 0x30, 1);
  for (size_t i = 0; i < size / 512; ++i) put16(r, i * 512 + 510, 1);
  return r;
}

// Checks the rows in `text` (after the header line) and returns how many.
uint64_t check_rows(const std::string& text, std::string_view line_end) {
  FUZZ_CHECK(common::is_valid_utf8(text), "listing not UTF-8");
  std::string header = std::string(trewint::kListingHeader);
  header += line_end;
  FUZZ_CHECK(text.compare(0, header.size(), header) == 0, "header");
  uint64_t rows = 0;
  int commas = 0;
  bool quoted = false;
  for (size_t i = header.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ',') ++commas;
    if (c == '\n') {
      FUZZ_CHECK(
          commas == 22,
          "row of " + std::to_string(commas + 1) + " fields: " +
              fuzz_escape(text.substr(i - std::min<size_t>(i, 200), 200)));
      commas = 0;
      ++rows;
    }
  }
  FUZZ_CHECK(!quoted && commas == 0, "last row not ended");
  return rows;
}

// Checks the body file's lines in `text` and returns how many.
uint64_t check_body(const std::string& text) {
  FUZZ_CHECK(common::is_valid_utf8(text), "body file not UTF-8");
  uint64_t lines = 0;
  int bars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') ++bars;
    if (text[i] == '\r') FUZZ_CHECK(false, "CR in the body file");
    if (text[i] == '\n') {
      FUZZ_CHECK(
          bars == 10,
          "body line of " + std::to_string(bars + 1) + " fields: " +
              fuzz_escape(text.substr(i - std::min<size_t>(i, 200), 200)));
      bars = 0;
      ++lines;
    }
  }
  FUZZ_CHECK(bars == 0, "last body line not ended");
  return lines;
}

void one_record(std::string_view in) {
  const uint32_t size =
      512u << (in.empty() ? 0 : static_cast<unsigned char>(in[0]) % 4);
  if (!in.empty()) in.remove_prefix(1);
  std::vector<unsigned char> bytes(size, 0);
  std::memcpy(bytes.data(), in.data(), std::min<size_t>(in.size(), size));
  trewint::Record record;
  const trewint::RecordState state =
      trewint::parse_record(bytes.data(), size, record);
  if (state != trewint::RecordState::kReadable) return;
  const unsigned char* begin = bytes.data();
  const unsigned char* end = begin + size;
  for (const trewint::NameAttribute& n : record.names) {
    FUZZ_CHECK(n.name >= begin && n.name + 2 * size_t{n.length} <= end,
               "name outside the record");
  }
  for (const trewint::DataAttribute& d : record.streams) {
    FUZZ_CHECK(d.name >= begin && d.name + 2 * size_t{d.name_length} <= end,
               "stream name outside the record");
    FUZZ_CHECK(
        !d.value || (d.value >= begin && d.size <= size_t(end - d.value)),
        "resident value outside the record");
  }
  for (const trewint::IndexRootAttribute& x : record.indexes) {
    FUZZ_CHECK(x.name >= begin && x.name + 2 * size_t{x.name_length} <= end,
               "index name outside the record");
  }
  trewint::FolderTable folders;
  if (record.is_directory() && !record.names.empty()) {
    folders.add(5, record.sequence, record.in_use(), &record.names[0]);
  }
  folders.finish(trewint::FolderTable::kDefaultMemoBudget, &trewint::kBodyPath);
  trewint::FileView view;
  trewint::gather_file(record, {}, view);
  trewint::PathScratch scratch;
  trewint::RowWriter writer(folders, "\n", scratch);
  std::string text(trewint::kListingHeader);
  text += '\n';
  const size_t rows = writer.append_rows(5, record, view, text);
  FUZZ_CHECK(check_rows(text, "\n") == rows, "row count");
  trewint::BodyWriter body_writer(folders, trewint::kBodyLineEnd, scratch);
  std::string body;
  const size_t lines = body_writer.append_lines(5, record, view, body);
  FUZZ_CHECK(check_body(body) == lines, "body line count");
}

void whole_mft(std::string_view in) {
  const uint32_t size =
      512u << (in.empty() ? 0 : static_cast<unsigned char>(in[0]) % 4);
  if (!in.empty()) in.remove_prefix(1);
  const std::string file = mft_record(size) + std::string(in);
  trewint::MemorySource source(file);
  const trewint::MftLayout layout = trewint::check_mft(source, "fuzz");
  FUZZ_CHECK(layout.record_size == size, "record size");
  FUZZ_CHECK(layout.slots == file.size() / size, "slots");
  std::string text, body;
  const trewint::IndexReading indexes;  // the roots and records' slack
  const trewint::ListingCounts counts = trewint::write_listing(
      source, layout, "\r\n", 1, [&](std::string_view s) { text += s; },
      nullptr, nullptr, [&](std::string_view s) { body += s; }, nullptr,
      &indexes);
  FUZZ_CHECK(counts.slots == layout.slots, "slots counted");
  FUZZ_CHECK(counts.damaged < counts.slots, "damaged counted");
  FUZZ_CHECK(check_rows(text, "\r\n") == counts.rows, "rows counted");
  FUZZ_CHECK(check_body(body) == counts.body_lines, "body lines counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  const bool whole = in[0] & 1;
  in.remove_prefix(1);
  if (whole) {
    whole_mft(in);
  } else {
    one_record(in);
  }
  return 0;
}
