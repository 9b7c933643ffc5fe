// The acquisition's settings, read from tarrabel.ini.
#pragma once

#include <string>

namespace tarrabel {

// Five path texts, used exactly as configured.
struct CopySettings {
  std::string rawcopy_exe;     // the copying tool to start
  std::string file_name_path;  // what the tool is to copy
  std::string output_dir;      // the folder that receives the copy
  std::string output_name;     // the name the copy gets there
  std::string log_file;        // the run log
};

// Reads the five keys of section rawcopy, in the order of the record.
// A missing file reads as empty.  Throws common::ConfigError naming the
// missing section or the first missing key, or the line that breaks the
// file's dialect.
CopySettings load_config(const std::string& config_path = "tarrabel.ini");

}  // namespace tarrabel
