#include "trewint/journal_file.h"

#include "ntfs/file_time.h"
#include "ntfs/utf16.h"
#include "trewint/listing.h"

namespace trewint {
namespace {

// Text handed to `write` at a time.
constexpr size_t kFlushBytes = 1u << 20;

void append_signed(int64_t value, std::string& out) {
  if (value < 0) {
    out += '-';
    append_number(0 - static_cast<uint64_t>(value), out);
  } else {
    append_number(static_cast<uint64_t>(value), out);
  }
}

bool needs_quotes(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace

const std::string_view kJournalHeader =
    "UpdateTimestamp,EntryNumber,SequenceNumber,ParentEntryNumber,"
    "ParentSequenceNumber,ParentPath,Name,Extension,UpdateReasons,"
    "FileAttributes,UpdateSequenceNumber,SourceInfo,SecurityId,MajorVersion,"
    "Offset";

void append_journal_row(const UsnRecord& r, JournalFolders& folders,
                        std::string_view line_end, std::string& out) {
  append_file_time(r.timestamp, out);
  out += ',';
  append_number(r.file.entry, out);
  out += ',';
  append_number(r.file.sequence, out);
  out += ',';
  append_number(r.parent.entry, out);
  out += ',';
  append_number(r.parent.sequence, out);
  out += ',';
  // Written in place, and quoted there in the rare case it needs it.
  const size_t start = out.size();
  folders.append_path(r.parent, out);
  if (needs_quotes(std::string_view(out).substr(start))) {
    const std::string path = out.substr(start);
    out.resize(start);
    append_csv_field(path, out);
  }
  out += ',';
  thread_local std::string name;
  name.clear();
  append_utf16le_as_utf8(r.name, r.name_units, name);
  append_csv_field(name, out);
  out += ',';
  if (!(r.attributes & kAttributeDirectory)) {
    append_csv_field(extension_of(name), out);
  }
  out += ',';
  append_reason_names(r.reasons, out);
  out += ',';
  append_attribute_names(r.attributes, out);
  out += ',';
  append_signed(r.usn, out);
  out += ',';
  append_number(r.source_info, out);
  out += ',';
  append_number(r.security_id, out);
  out += ',';
  append_number(r.major_version, out);
  out += ',';
  append_number(r.offset, out);
  out += line_end;
}

UsnCounts write_journal_rows(ByteSource& journal,
                             const std::vector<ByteRange>& stored,
                             JournalFolders& folders, std::string_view line_end,
                             const std::function<void(std::string_view)>& write,
                             std::string_view lead) {
  std::string text(lead);
  text.reserve(kFlushBytes + 4096);
  const UsnCounts counts =
      read_usn_records(journal, stored, [&](const UsnRecord& r) {
        append_journal_row(r, folders, line_end, text);
        if (text.size() >= kFlushBytes) {
          write(text);
          text.clear();
        }
      });
  if (!text.empty()) write(text);
  return counts;
}

UsnCounts write_journal_file(
    ByteSource& journal, const std::vector<ByteRange>& stored,
    const FolderTable& mft_folders, std::string_view line_end,
    const std::function<void(std::string_view)>& write) {
  JournalFolders folders;
  read_usn_records(journal, stored,
                   [&](const UsnRecord& r) { folders.note(r); });
  folders.finish(mft_folders);
  std::string header(kJournalHeader);
  header += line_end;
  return write_journal_rows(journal, stored, folders, line_end, write, header);
}

}  // namespace trewint
