#include "tarrabel/settings.h"

#include "common/config.h"

namespace tarrabel {

CopySettings load_config(const std::string& config_path) {
  common::IniFile ini = common::read_ini_file(config_path);
  const std::string section = "rawcopy";
  CopySettings settings;
  settings.rawcopy_exe = common::get_value(ini, section, "rawcopy_exe");
  settings.file_name_path = common::get_value(ini, section, "file_name_path");
  settings.output_dir = common::get_value(ini, section, "output_dir");
  settings.output_name = common::get_value(ini, section, "output_name");
  settings.log_file = common::get_value(ini, section, "log_file");
  return settings;
}

}  // namespace tarrabel
