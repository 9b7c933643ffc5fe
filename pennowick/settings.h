// The scan's settings, read from pennowick.ini.
#pragma once

#include <cstdint>
#include <string>

namespace pennowick {

// Characters kept on each side of a match when the settings give none.
inline constexpr int64_t kDefaultContext = 100;

struct ScanSettings {
  std::string mft_file;               // the listing to scan
  std::string keywords_file;          // one keyword a line
  std::string hits_file;              // where the hit lines are written
  std::string html_file;              // where the review page is written
  int64_t context = kDefaultContext;  // characters on each side of a match
};

// Reads the four paths of section Paths (required, in the order of the
// record) and `context` of section Settings (kDefaultContext when the
// section or the key is absent).  Throws common::ConfigError naming the missing
// section or key, or the value of a `context` that is not a whole number in the
// 64-bit range.
ScanSettings load_config(const std::string& config_path = "pennowick.ini");

// Parses a whole number: optional sign, then decimal digits, with white
// space around allowed.  Throws
// common::ConfigError naming `text` otherwise, or when it is outside the
// 64-bit range.
int64_t parse_context(const std::string& text, const std::string& where);

}  // namespace pennowick
