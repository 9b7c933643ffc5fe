// Reading of the programs' INI configuration files.
//
// The dialect: "[name]" starts a section (names are case-sensitive); an
// entry is a key, "=" or ":" (the first one separates) and a value, both
// trimmed; keys are not case-sensitive; a line whose first non-blank
// character is "#" or ";" is a comment; a line indented deeper than its
// entry continues the entry's value after a line break (blank lines inside
// a value are kept, trailing ones dropped); keys of section DEFAULT are seen
// in every section; "%(key)s" in a value stands for another key of the same
// section or of DEFAULT and "%%" for "%".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct IniEntry {
  std::string value;  // raw: references not yet replaced
  int line = 0;       // where the key was given
};

// Keys are stored lower-cased.
using IniSection = std::map<std::string, IniEntry>;

struct IniFile {
  std::string file_name;                       // for messages
  bool found = false;                          // the file could be read
  std::map<std::string, IniSection> sections;  // DEFAULT not among them
  IniSection defaults;
};

// Parses UTF-8 text.  Throws ConfigError for text that is not UTF-8, and
// "file:line: what is wrong" for a
// line before the first section, a section or key given twice, or a line
// that is neither header, entry, comment nor continuation.
IniFile parse_ini(std::string_view text, const std::string& file_name);

// Reads and parses the file at `path`, decoding it from the system code
// page.  A file that is missing or cannot be read reads as empty.
IniFile read_ini_file(const std::string& path);

inline constexpr int kMaxReferenceDepth = 200;
inline constexpr size_t kMaxValueSize = 16u << 20;

bool has_section(const IniFile& ini, const std::string& section);

// The value of `key` in `section` (or in DEFAULT) with its references
// replaced, or nullopt when the section or the key is absent.  Throws
// ConfigError naming the key for a stray "%", a reference to a missing key,
// a reference that leads back to itself, references nested deeper than
// kMaxReferenceDepth, or a value that grows beyond kMaxValueSize.
std::optional<std::string> find_value(const IniFile& ini,
                                      const std::string& section,
                                      const std::string& key);

// As find_value, but a missing section or key throws ConfigError naming it.
std::string get_value(const IniFile& ini, const std::string& section,
                      const std::string& key);

// Lower-cases a key the way the reader compares keys.
std::string normalize_key(std::string_view key);

}  // namespace common
