/*
 * Reads the run's settings from an INI file and refuses values that cannot be used. The MFT and
 * listing paths are fetched with get_value; the volume and the other paths go through find_value
 * and keep their defaults when not given.
 */
#include "trewint/settings.h"

#include "common/config.h"
#include "common/errors.h"
#include "common/text.h"

namespace trewint {
namespace {

unsigned parse_volume(const std::string& raw, const std::string& where) {
  const std::string_view text = common::trim(std::string_view(raw));
  unsigned value = 0;
  // Five digits are enough for 65535 and keep `value` at 99999 or less, so it cannot overflow.
  // "70000" passes here and is refused by the range below.
  bool ok = !text.empty() && text.size() <= 5;
  for (char c : text) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok || value < 1 || value > 65535) {
    throw common::ConfigError(where + ": volume '" + raw +
                              "' is not a whole number from 1 to 65535");
  }
  return value;
}

}  // namespace

ListSettings load_config(const std::string& config_path) {
  common::IniFile ini = common::read_ini_file(config_path);
  ListSettings settings;
  settings.mft_file = common::get_value(ini, "Paths", "mft_file");
  settings.listing_file = common::get_value(ini, "Paths", "listing_file");
  if (auto volume = common::find_value(ini, "Paths", "volume")) {
    settings.volume = parse_volume(*volume, config_path);
  }
  // Each row ties a key to the field it fills; another optional path needs only a row.
  const struct {
    const char* key;
    std::string* value;
  } paths[] = {{"mft_copy", &settings.mft_copy},
               {"body_file", &settings.body_file},
               {"journal_file", &settings.journal_file},
               {"usn_journal_file", &settings.usn_journal_file}};
  for (const auto& p : paths) {
    if (auto value = common::find_value(ini, "Paths", p.key)) {
      // Refused so that a key without a path is not taken for one left out.
      if (value->empty()) {
        throw common::ConfigError(config_path + ": " + p.key +
                                  " is given but empty");
      }
      *p.value = *value;
    }
  }
  return settings;
}

}  // namespace trewint
