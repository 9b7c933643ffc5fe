#include "trewint/listing.h"

#include <cstring>

#include "ntfs/file_time.h"
#include "ntfs/utf16.h"

namespace trewint {
namespace {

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

void append_times(const uint64_t* times, std::string& out) {
  for (int i = 0; i < 4; ++i) {
    out += ',';
    if (times) append_file_time(times[i], out);
  }
}

}  // namespace

const std::string_view kListingHeader =
    "EntryNumber,SequenceNumber,InUse,IsDirectory,ParentEntryNumber,"
    "ParentSequenceNumber,ParentPath,FileName,Extension,FileSize,Created,"
    "LastModified,RecordChanged,LastAccess,FnCreated,FnLastModified,"
    "FnRecordChanged,FnLastAccess";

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

std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

RowWriter::RowWriter(const FolderTable& folders, std::string_view line_end,
                     PathScratch& scratch)
    : folders_(folders), line_end_(line_end), scratch_(scratch) {
  scratch_.has_last = false;
}

size_t RowWriter::append_rows(uint64_t entry, const Record& record,
                              const FileView& view, std::string& out) {
  if (view.names.empty() && !record.in_use()) return 0;
  const uint64_t size = record.is_directory() ? 0 : view.data_size;
  size_t rows = 0;
  for (const NameAttribute* n : view.names) {
    name_.clear();
    append_utf16le_as_utf8(n->name, n->length, name_);
    append_row(entry, record, view, n, name_, size, out);
    ++rows;
  }
  if (view.names.empty()) {
    append_row(entry, record, view, nullptr, {}, size, out);
    ++rows;
  }
  const NameAttribute* first = view.names.empty() ? nullptr : view.names[0];
  for (const StreamRow& s : view.streams) {
    name_.clear();
    if (first) append_utf16le_as_utf8(first->name, first->length, name_);
    name_ += ':';
    append_utf16le_as_utf8(s.name, s.name_length, name_);
    append_row(entry, record, view, first, name_, s.size, out);
    ++rows;
  }
  return rows;
}

void RowWriter::append_row(uint64_t entry, const Record& record,
                           const FileView& view, const NameAttribute* name,
                           std::string_view file_name, uint64_t size,
                           std::string& out) {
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
  out += line_end_;
}

}  // namespace trewint
