#include "trewint/body_file.h"

#include "ntfs/file_time.h"
#include "ntfs/utf16.h"
#include "trewint/listing.h"

namespace trewint {
namespace {

constexpr uint32_t kReadOnly = 0x1;
constexpr uint32_t kHidden = 0x2;

// Whether `text` holds a byte that a name field cannot hold as it is.
bool needs_escapes(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '|') return true;
  }
  return false;
}

// Appends `text` as a name field: a control character as '^' (as fls
// writes it) and '|', which would split the line, as "%7C" (which mactime
// reads back as '|').
void append_name_text(std::string_view text, std::string& out) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += '^';
    } else if (c == '|') {
      out += "%7C";
    } else {
      out += c;
    }
  }
}

// "|atime|mtime|ctime|crtime" of times in the order NTFS keeps them
// (created, modified, changed, accessed); all 0 when there are none.  A
// time equal to one before it is copied from that one's text: a file's
// times are often the same two or one.
void append_times(const uint64_t* times, std::string& out) {
  if (!times) {
    out += "|0|0|0|0";
    return;
  }
  static constexpr int kOrder[4] = {3, 1, 2, 0};
  size_t start[4], size[4];
  for (int k = 0; k < 4; ++k) {
    const uint64_t time = times[kOrder[k]];
    out += '|';
    start[k] = out.size();
    int same = 0;
    while (same < k && times[kOrder[same]] != time) ++same;
    if (same < k) {
      // Within the capacity the copy cannot move the text it copies.
      out.reserve(out.size() + size[same]);
      out.append(out.data() + start[same], size[same]);
    } else {
      append_unix_time(time, out);
    }
    size[k] = out.size() - start[k];
  }
}

bool is_i30(const IndexRootAttribute& index) {
  static constexpr unsigned char kI30[] = {'$', 0, 'I', 0, '3', 0, '0', 0};
  return index.name_length == 4 &&
         std::string_view(reinterpret_cast<const char*>(index.name), 8) ==
             std::string_view(reinterpret_cast<const char*>(kI30), 8);
}

}  // namespace

BodyWriter::BodyWriter(const FolderTable& folders, std::string_view line_end,
                       PathScratch& scratch)
    : folders_(folders), line_end_(line_end), scratch_(scratch) {
  scratch_.has_last[1] = false;
}

size_t BodyWriter::append_lines(uint64_t entry, const Record& record,
                                const FileView& view, std::string& out) {
  if (view.names.empty()) return 0;
  lines_ = 0;
  deleted_ = !record.in_use();
  // The mode as fls gives it: the name's type ('-' for a deleted one), then
  // the file's, and permissions from the $STANDARD_INFORMATION flags.
  const char type = record.is_directory() ? 'd' : 'r';
  mode_.clear();
  mode_ += '|';
  mode_ += deleted_ ? '-' : type;
  mode_ += '/';
  mode_ += type;
  for (int i = 0; i < 3; ++i) {
    if (!view.times) {
      mode_ += "---";
      continue;
    }
    mode_ += view.file_attributes & kReadOnly ? '-' : 'r';
    mode_ += view.file_attributes & kHidden ? '-' : 'w';
    mode_ += 'x';
  }
  mode_ += '|';
  append_number(view.owner_id, mode_);
  mode_ += "|0|";
  si_times_.clear();
  append_times(view.times, si_times_);

  auto streams = [&] {
    bool any = false;
    if (view.has_data) {
      append_line(entry, kDataType, view.data_instance, view.data_size,
                  si_times_, {}, out);
      any = true;
    }
    for (const StreamRow& s : view.streams) {
      extra_.assign(1, ':');
      append_utf16le_as_utf8(s.name, s.name_length, extra_);
      append_line(entry, kDataType, s.instance, s.size, si_times_, extra_, out);
      any = true;
    }
    for (const IndexRootAttribute* x : view.indexes) {
      extra_.clear();
      if (!is_i30(*x)) {
        extra_ += ':';
        append_utf16le_as_utf8(x->name, x->name_length, extra_);
      }
      append_line(entry, kIndexRootType, x->instance, x->size, si_times_,
                  extra_, out);
      any = true;
    }
    if (!any) append_line(entry, 0, -1, view.data_size, si_times_, {}, out);
  };

  for (const NameAttribute* n : view.names) {
    path_.clear();
    if (entry == kRootEntry) {
      path_ += '/';
    } else {
      folders_.append_path(n->parent, path_, scratch_, 1);
      path_ += '/';
      append_utf16le_as_utf8(n->name, n->length, path_);
      if (needs_escapes(path_)) {
        name_.swap(path_);
        path_.clear();
        append_name_text(name_, path_);
      }
    }
    fn_times_.clear();
    if (view.times && std::equal(n->times, n->times + 4, view.times)) {
      fn_times_ = si_times_;
    } else {
      append_times(n->times, fn_times_);
    }
    append_line(entry, kFileNameType, n->instance, n->value_size, fn_times_,
                " ($FILE_NAME)", out);
    streams();
  }
  return lines_;
}

void BodyWriter::append_line(uint64_t entry, uint32_t type, int id,
                             uint64_t size, std::string_view times,
                             std::string_view suffix, std::string& out) {
  out += "0|";
  out += path_;
  if (!suffix.empty() && suffix[0] == ':' && needs_escapes(suffix)) {
    append_name_text(suffix, out);
  } else {
    out += suffix;
  }
  if (deleted_) out += " (deleted)";
  out += '|';
  append_number(entry, out);
  if (id >= 0) {
    out += '-';
    append_number(type, out);
    out += '-';
    append_number(static_cast<uint64_t>(id), out);
  }
  out += mode_;
  append_number(size, out);
  out += times;
  out += line_end_;
  ++lines_;
}

}  // namespace trewint
