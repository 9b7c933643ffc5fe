// trewint's settings, read from trewint.ini.
#pragma once

#include <optional>
#include <string>

namespace trewint {

struct ListSettings {
  std::string mft_file;      // a raw MFT, an NTFS volume or a disk
  std::string listing_file;  // where the CSV listing is written
  // Which NTFS volume of a disk to list, from 1 in the order of their start.
  std::optional<unsigned> volume;
  std::string mft_copy;   // where the MFT's bytes go as read; empty for none
  std::string body_file;  // where the timeline body file goes; empty for none
  // Where the change journal's rows go; empty for none.
  std::string journal_file;
  // A $UsnJrnl:$J copied out of the volume, read instead of the volume's
  // own; empty for none.
  std::string usn_journal_file;
};

// Reads mft_file and listing_file of section Paths, in that order, then the
// optional volume, mft_copy, body_file, journal_file and usn_journal_file.
// A missing file reads as empty.  Throws common::ConfigError naming the
// missing section or the first missing key, the line that breaks the
// file's dialect, or a volume that is not a whole number from 1 to 65535,
// or an optional path that is given but empty.
ListSettings load_config(const std::string& config_path = "trewint.ini");

}  // namespace trewint
