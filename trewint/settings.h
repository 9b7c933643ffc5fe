// trewint's settings, read from trewint.ini.
#pragma once

#include <string>

namespace trewint {

struct ListSettings {
  std::string mft_file;      // the raw MFT to read
  std::string listing_file;  // where the CSV listing is written
};

// Reads mft_file and listing_file of section Paths, in that order.  A
// missing file reads as empty.  Throws common::ConfigError naming the
// missing section or the first missing key, or the line that breaks the
// file's dialect.
ListSettings load_config(const std::string& config_path = "trewint.ini");

}  // namespace trewint
