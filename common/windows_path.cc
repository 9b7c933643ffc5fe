#include "common/windows_path.h"

#include <vector>

namespace common {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "\\?\...", "\??\...", "\\.\..." and the bare "\\?" and "\\.".
bool is_verbatim_or_device(std::string_view p) {
  if (p.size() >= 4 && p.substr(0, 4) == "\\??\\") return true;
  return p.size() >= 3 && is_separator(p[0]) && is_separator(p[1]) &&
         (p[2] == '?' || p[2] == '.') && (p.size() == 3 || is_separator(p[3]));
}

// UTF-16 units of well-formed UTF-8: one per sequence, two for those of
// four bytes.
size_t utf16_length(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;
  }
  return n;
}

// An absolute path taken apart: "C:" or "\\server\share", and the names
// below it.
struct Parts {
  std::string root;
  bool unc = false;
  std::vector<std::string> names;
  bool trailing_separator = false;
};

// Appends the names of `rest` (relative to what `parts` holds already),
// resolving "." and "..", and trimming names the way the system does.
void append_names(std::string_view rest, Parts& parts) {
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_separator(rest[i])) ++i;
    size_t end = i;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    if (end == i) break;
    std::string name(rest.substr(i, end - i));
    i = end;
    if (name == ".") continue;
    if (name == "..") {
      if (!parts.names.empty()) parts.names.pop_back();
      continue;
    }
    if (i == rest.size()) {
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
      }
    } else if (name.size() >= 2 && name.back() == '.' &&
               name[name.size() - 2] != '.') {
      name.pop_back();
    }
    if (!name.empty()) parts.names.push_back(std::move(name));
  }
  parts.trailing_separator = !rest.empty() && is_separator(rest.back());
}

// Splits "\\server\share\rest" into parts; false when server or share is
// missing.
bool split_unc(std::string_view p, Parts& parts, std::string_view& rest) {
  size_t i = 2;
  size_t server_end = i;
  while (server_end < p.size() && !is_separator(p[server_end])) ++server_end;
  if (server_end == i || server_end == p.size()) return false;
  size_t share_start = server_end + 1;
  size_t share_end = share_start;
  while (share_end < p.size() && !is_separator(p[share_end])) ++share_end;
  if (share_end == share_start) return false;
  parts.unc = true;
  parts.root = "\\\\";
  parts.root += p.substr(i, server_end - i);
  parts.root += '\\';
  parts.root += p.substr(share_start, share_end - share_start);
  rest = p.substr(share_end);
  return true;
}

// The current folder taken apart; false when it is not absolute.
bool split_absolute(std::string_view p, Parts& parts) {
  // The system may report a long current folder in its verbatim form.
  if (p.substr(0, 8) == "\\\\?\\UNC\\") {
    std::string unc = "\\\\" + std::string(p.substr(8));
    std::string_view rest;
    if (!split_unc(unc, parts, rest)) return false;
    append_names(rest, parts);
    return true;
  }
  if (p.substr(0, 4) == "\\\\?\\") p.remove_prefix(4);
  std::string_view rest;
  if (p.size() >= 3 && is_drive_letter(p[0]) && p[1] == ':' &&
      is_separator(p[2])) {
    parts.root = std::string(p.substr(0, 2));
    rest = p.substr(2);
  } else if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]) &&
             !is_verbatim_or_device(p)) {
    if (!split_unc(p, parts, rest)) return false;
  } else {
    return false;
  }
  append_names(rest, parts);
  return true;
}

std::string join(const Parts& parts) {
  std::string out = parts.root;
  if (!parts.unc || !parts.names.empty()) out += '\\';
  for (size_t i = 0; i < parts.names.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts.names[i];
  }
  if (parts.trailing_separator && (parts.unc || !parts.names.empty())) {
    out += '\\';
  }
  return out;
}

}  // namespace

std::string windows_full_path(std::string_view path,
                              std::string_view current_folder) {
  if (path.empty() || is_verbatim_or_device(path)) return {};
  Parts parts;
  std::string_view rest;
  if (is_separator(path[0]) && path.size() >= 2 && is_separator(path[1])) {
    if (!split_unc(path, parts, rest)) return {};
  } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    rest = path.substr(2);
    parts.root = std::string(path.substr(0, 2));
    if (rest.empty() || !is_separator(rest[0])) {
      // "D:name": relative to the current folder when that is on D:.
      Parts current;
      if (split_absolute(current_folder, current) && !current.unc &&
          upper(current.root[0]) == upper(path[0])) {
        parts = std::move(current);
      }
    }
  } else {
    if (!split_absolute(current_folder, parts)) return {};
    if (is_separator(path[0])) parts.names.clear();
    rest = path;
  }
  append_names(rest, parts);
  return join(parts);
}

std::string windows_system_path(std::string_view path,
                                std::string_view current_folder) {
  const std::string full = windows_full_path(path, current_folder);
  if (full.empty() || utf16_length(full) < kClassicPathLimit) {
    return std::string(path);
  }
  if (full[0] == '\\') return "\\\\?\\UNC\\" + full.substr(2);
  return "\\\\?\\" + full;
}

}  // namespace common
