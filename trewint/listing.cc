#include "trewint/listing.h"

#include <cstring>

#include "common/windows_1252.h"
#include "ntfs/file_time.h"
#include "ntfs/time_signs.h"
#include "ntfs/utf16.h"

namespace trewint {
namespace {

void append_times(const uint64_t* times, std::string& out) {
  for (int i = 0; i < 4; ++i) {
    out += ',';
    if (times) append_file_time(times[i], out);
  }
}

void append_sign(Sign sign, std::string& out) {
  out += ',';
  if (sign == Sign::kTrue) out += "True";
  if (sign == Sign::kFalse) out += "False";
}

}  // namespace

const std::string_view kListingHeader =
    "EntryNumber,SequenceNumber,InUse,IsDirectory,ParentEntryNumber,"
    "ParentSequenceNumber,ParentPath,FileName,Extension,FileSize,Created,"
    "LastModified,RecordChanged,LastAccess,FnCreated,FnLastModified,"
    "FnRecordChanged,FnLastAccess,SiBeforeFn,NoFractions,Copied,ZoneIdentifier,"
    "Source";

namespace {

bool needs_quotes(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Quotes out[start, end) as append_csv_field would have written it.
void quote_field_from(size_t start, std::string& out) {
  if (!needs_quotes(std::string_view(out).substr(start))) return;
  const std::string text = out.substr(start);
  out.resize(start);
  append_csv_field(text, out);
}

}  // namespace

void append_number(uint64_t value, std::string& out) {
  char buffer[20];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  out.append(p, end);
}

void append_csv_field(std::string_view text, std::string& out) {
  if (!needs_quotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool is_zone_identifier(const unsigned char* name, size_t length) {
  static constexpr std::string_view kName = "zone.identifier";
  if (length != kName.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned unit = name[2 * i] | unsigned{name[2 * i + 1]} << 8;
    if (unit >= 'A' && unit <= 'Z') unit += 'a' - 'A';
    if (unit != static_cast<unsigned char>(kName[i])) return false;
  }
  return true;
}

void append_zone_identifier_text(const StreamRow& stream, std::string& out) {
  if (!stream.value) {
    out += "(non-resident)";
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(stream.value),
                               static_cast<size_t>(stream.size));
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    common::append_windows_1252_as_utf8(bytes.substr(start, i - start), out);
    out += bytes[i] == '\r' ? "\\r" : "\\n";
    start = i + 1;
  }
  common::append_windows_1252_as_utf8(bytes.substr(start), out);
}

std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

RowWriter::RowWriter(const FolderTable& folders, std::string_view line_end,
                     PathScratch& scratch)
    : folders_(folders), line_end_(line_end), scratch_(scratch) {
  scratch_.has_last[0] = false;
}

size_t RowWriter::append_rows(uint64_t entry, const Record& record,
                              const FileView& view, std::string& out) {
  if (view.names.empty() && !record.in_use()) return 0;
  const uint64_t size = record.is_directory() ? 0 : view.data_size;
  size_t rows = 0;
  for (const NameAttribute* n : view.names) {
    name_.clear();
    append_utf16le_as_utf8(n->name, n->length, name_);
    append_row(entry, record, view, n, name_, size, nullptr, out);
    ++rows;
  }
  if (view.names.empty()) {
    append_row(entry, record, view, nullptr, {}, size, nullptr, out);
    ++rows;
  }
  const NameAttribute* first = view.names.empty() ? nullptr : view.names[0];
  for (const StreamRow& s : view.streams) {
    name_.clear();
    if (first) append_utf16le_as_utf8(first->name, first->length, name_);
    name_ += ':';
    append_utf16le_as_utf8(s.name, s.name_length, name_);
    append_row(entry, record, view, first, name_, s.size, &s, out);
    ++rows;
  }
  return rows;
}

void RowWriter::append_row(uint64_t entry, const Record& record,
                           const FileView& view, const NameAttribute* name,
                           std::string_view file_name, uint64_t size,
                           const StreamRow* stream, std::string& out) {
  append_number(entry, out);
  out += ',';
  append_number(record.sequence, out);
  out += record.in_use() ? ",True" : ",False";
  out += record.is_directory() ? ",True," : ",False,";
  if (name) {
    append_number(name->parent.entry, out);
    out += ',';
    append_number(name->parent.sequence, out);
    out += ',';
    // Written in place, and quoted there in the rare case it needs it.
    const size_t start = out.size();
    folders_.append_path(name->parent, out, scratch_);
    quote_field_from(start, out);
  } else {
    out += ",,";
  }
  out += ',';
  append_csv_field(file_name, out);
  out += ',';
  if (!record.is_directory()) append_csv_field(extension_of(file_name), out);
  out += ',';
  append_number(size, out);
  append_times(view.times, out);
  append_times(name ? name->times : nullptr, out);
  const TimeSigns signs = time_signs(view.times, name);
  append_sign(signs.si_before_fn, out);
  append_sign(signs.no_fractions, out);
  append_sign(signs.copied, out);
  out += ',';
  if (stream && is_zone_identifier(stream->name, stream->name_length)) {
    zone_.clear();
    append_zone_identifier_text(*stream, zone_);
    append_csv_field(zone_, out);
  }
  out += ',';
  out += kMftSource;
  out += line_end_;
}

void append_remembered_row(const RememberedRow& row, std::string_view line_end,
                           std::string& out) {
  append_number(row.file.entry, out);
  out += ',';
  append_number(row.file.sequence, out);
  out += row.directory ? ",,True," : ",,False,";
  append_number(row.parent.entry, out);
  out += ',';
  append_number(row.parent.sequence, out);
  out += ',';
  append_csv_field(row.parent_path, out);
  out += ',';
  append_csv_field(row.name, out);
  out += ',';
  if (!row.directory) append_csv_field(extension_of(row.name), out);
  out += ',';
  if (row.size) append_number(*row.size, out);
  append_times(row.times, out);
  append_times(row.fn_times, out);
  // The signs read $STANDARD_INFORMATION times, which no other source
  // gives; nor a Zone.Identifier text.
  out += ",,,,,";
  out += row.source;
  out += line_end;
}

}  // namespace trewint
