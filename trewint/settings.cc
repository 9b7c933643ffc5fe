#include "trewint/settings.h"

#include "common/config.h"

namespace trewint {

ListSettings load_config(const std::string& config_path) {
  common::IniFile ini = common::read_ini_file(config_path);
  ListSettings settings;
  settings.mft_file = common::get_value(ini, "Paths", "mft_file");
  settings.listing_file = common::get_value(ini, "Paths", "listing_file");
  return settings;
}

}  // namespace trewint
