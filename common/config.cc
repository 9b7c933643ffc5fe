#include "common/config.h"

#include <set>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/unicode.h"

namespace common {
namespace {

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '\'';
  out += s;
  out += '\'';
  return out;
}

// Number of white-space code points that start the line.
size_t indentation(std::string_view line) {
  std::u32string decoded = decode_utf8(line);
  size_t n = 0;
  while (n < decoded.size() && is_white_space(decoded[n])) ++n;
  return n;
}

// Header name when `value` (a trimmed line) is a section header: "[",
// at least one character, and the last "]" of the line; anything after that
// "]" is ignored.
std::optional<std::string_view> header_name(std::string_view value) {
  if (value.empty() || value[0] != '[') return std::nullopt;
  size_t close = value.rfind(']');
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return value.substr(1, close - 1);
}

struct Parser {
  IniFile ini;
  IniSection* section = nullptr;
  std::string section_name;
  std::vector<std::string>* value_lines = nullptr;  // entry being read
  size_t entry_indent = 0;
  std::set<std::string> sections_seen;
  std::set<std::string> keys_seen;  // of the current section, this read

  // Continuation lines of the open entry, joined at the end.
  std::map<IniEntry*, std::vector<std::string>> pending;

  [[noreturn]] void fail(int line, const std::string& what) {
    throw ConfigError(ini.file_name + ":" + std::to_string(line) + ": " + what);
  }

  void start_section(int line, std::string_view name) {
    std::string key(name);
    if (!sections_seen.insert(key).second) {
      fail(line, "section " + quoted(name) + " given twice");
    }
    section = key == "DEFAULT" ? &ini.defaults : &ini.sections[key];
    section_name = key;
    keys_seen.clear();
    value_lines = nullptr;
  }

  void add_entry(int line, std::string_view value) {
    size_t sep = value.find_first_of("=:");
    if (sep == std::string_view::npos) {
      fail(line, "not a section header, entry or comment: " + quoted(value));
    }
    std::string_view key = trim(value.substr(0, sep));
    if (key.empty()) fail(line, "entry without a key: " + quoted(value));
    std::string name = normalize_key(key);
    if (!keys_seen.insert(name).second) {
      fail(line, "key " + quoted(key) + " given twice in section " +
                     quoted(section_name));
    }
    IniEntry& entry = (*section)[name];
    entry.line = line;
    value_lines = &pending[&entry];
    value_lines->assign(1, std::string(trim(value.substr(sep + 1))));
  }

  void parse(std::string_view text) {
    int number = 0;
    for (std::string_view line : split_lines(text)) {
      ++number;
      std::string_view value = trim(line);
      bool comment = !value.empty() && (value[0] == '#' || value[0] == ';');
      if (value.empty() || comment) {
        // A blank line inside a value is part of it; a comment is not.
        if (!comment && value_lines) value_lines->emplace_back();
        continue;
      }
      size_t indent = indentation(line);
      if (value_lines && indent > entry_indent) {
        value_lines->emplace_back(value);
        continue;
      }
      entry_indent = indent;
      if (auto name = header_name(value)) {
        start_section(number, *name);
      } else if (!section) {
        std::string hint = value.substr(0, 3) == "\xEF\xBB\xBF"
                               ? " (the file starts with a byte-order mark; "
                                 "save it without one)"
                               : "";
        fail(number,
             "entry before the first section header: " + quoted(value) + hint);
      } else {
        add_entry(number, value);
      }
    }
    for (auto& [entry, lines] : pending) {
      while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
      std::string joined;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
      }
      entry->value = std::move(joined);
    }
  }
};

const IniEntry* lookup(const IniFile& ini, const IniSection& section,
                       const std::string& key) {
  if (auto it = section.find(key); it != section.end()) return &it->second;
  if (auto it = ini.defaults.find(key); it != ini.defaults.end()) {
    return &it->second;
  }
  return nullptr;
}

// Replaces the references in the value of one key of one section.
struct Expander {
  const IniFile& ini;
  const IniSection& section;
  const std::string& section_name;
  std::map<std::string, std::string> done;  // expanded values by key
  std::vector<std::string> active;          // keys being expanded

  [[noreturn]] void fail(const std::string& key, const IniEntry& entry,
                         const std::string& what) {
    throw ConfigError(ini.file_name + ":" + std::to_string(entry.line) +
                      ": key " + quoted(key) + " in section " +
                      quoted(section_name) + ": " + what);
  }

  const std::string& expand(const std::string& key, const IniEntry& entry) {
    if (auto it = done.find(key); it != done.end()) return it->second;
    for (const std::string& k : active) {
      if (k == key) fail(key, entry, "refers to itself through its references");
    }
    if (active.size() >= static_cast<size_t>(kMaxReferenceDepth)) {
      fail(key, entry,
           "references nested more than " + std::to_string(kMaxReferenceDepth) +
               " deep");
    }
    active.push_back(key);
    std::string out;
    auto check_size = [&] {
      if (out.size() > kMaxValueSize) {
        fail(key, entry,
             "value grows beyond " + std::to_string(kMaxValueSize >> 20) +
                 " MiB through its references");
      }
    };
    std::string_view rest = entry.value;
    while (!rest.empty()) {
      size_t p = rest.find('%');
      out.append(rest.substr(0, p));
      if (p == std::string_view::npos) break;
      rest.remove_prefix(p);
      if (rest.size() >= 2 && rest[1] == '%') {
        out += '%';
        rest.remove_prefix(2);
        continue;
      }
      size_t close = rest.size() >= 2 && rest[1] == '(' ? rest.find(')') : 0;
      if (close == std::string_view::npos || close < 3 ||
          close + 1 >= rest.size() || rest[close + 1] != 's') {
        fail(key, entry,
             "'%' must be followed by '%' or '(key)s', found " + quoted(rest));
      }
      std::string name = normalize_key(rest.substr(2, close - 2));
      rest.remove_prefix(close + 2);
      const IniEntry* target = lookup(ini, section, name);
      if (!target) {
        fail(key, entry,
             "refers to key " + quoted(name) + ", which does not exist");
      }
      out += expand(name, *target);
      check_size();
    }
    // Text written after the last reference counts too.
    check_size();
    active.pop_back();
    return done[key] = std::move(out);
  }
};

}  // namespace

std::string normalize_key(std::string_view key) {
  bool ascii = true;
  for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return encode_utf8(to_lower(decode_utf8(key)));
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

IniFile parse_ini(std::string_view text, const std::string& file_name) {
  if (size_t bad = first_invalid_utf8(text); bad != text.size()) {
    throw ConfigError(file_name + ": not valid UTF-8 at byte offset " +
                      std::to_string(bad));
  }
  Parser parser;
  parser.ini.file_name = file_name;
  parser.ini.found = true;
  parser.parse(text);
  return std::move(parser.ini);
}

IniFile read_ini_file(const std::string& path) {
  std::optional<std::string> bytes;
  if (!is_directory(path)) bytes = try_read_file(path);
  if (!bytes) {
    IniFile empty;
    empty.file_name = path;
    return empty;
  }
  return parse_ini(decode_system_text(*bytes, path), path);
}

bool has_section(const IniFile& ini, const std::string& section) {
  return ini.sections.count(section) != 0;
}

std::optional<std::string> find_value(const IniFile& ini,
                                      const std::string& section,
                                      const std::string& key) {
  auto it = ini.sections.find(section);
  if (it == ini.sections.end()) return std::nullopt;
  std::string name = normalize_key(key);
  const IniEntry* entry = lookup(ini, it->second, name);
  if (!entry) return std::nullopt;
  Expander expander{ini, it->second, section, {}, {}};
  return expander.expand(name, *entry);
}

std::string get_value(const IniFile& ini, const std::string& section,
                      const std::string& key) {
  if (!has_section(ini, section)) {
    std::string why = ini.found ? "" : " (the file is missing or unreadable)";
    throw ConfigError(ini.file_name + ": section " + quoted(section) +
                      " is missing" + why);
  }
  std::optional<std::string> value = find_value(ini, section, key);
  if (!value) {
    throw ConfigError(ini.file_name + ": key " + quoted(key) +
                      " is missing in section " + quoted(section));
  }
  return *value;
}

}  // namespace common
