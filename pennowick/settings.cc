#include "pennowick/settings.h"

#include <limits>

#include "common/config.h"
#include "common/errors.h"
#include "common/text.h"

namespace pennowick {

int64_t parse_context(const std::string& raw, const std::string& where) {
  auto bad = [&](const std::string& why) {
    return common::ConfigError(where + ": context '" + raw + "' " + why);
  };
  // White space around the number is allowed: a value continued on the
  // next line may begin with a line break.
  std::string text(common::trim(std::string_view(raw)));
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) throw bad("is not a whole number");
  // Accumulate as a negative number so that the most negative value fits.
  int64_t value = 0;
  const int64_t min = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') throw bad("is not a whole number");
    int digit = c - '0';
    if (value < (min + digit) / 10) {
      throw bad("is outside the range of a 64-bit whole number");
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == min) {
      throw bad("is outside the range of a 64-bit whole number");
    }
    value = -value;
  }
  return value;
}

ScanSettings load_config(const std::string& config_path) {
  common::IniFile ini = common::read_ini_file(config_path);
  ScanSettings settings;
  settings.mft_file = common::get_value(ini, "Paths", "mft_file");
  settings.keywords_file = common::get_value(ini, "Paths", "keywords_file");
  settings.hits_file = common::get_value(ini, "Paths", "hits_file");
  settings.html_file = common::get_value(ini, "Paths", "html_file");
  if (auto context = common::find_value(ini, "Settings", "context")) {
    settings.context = parse_context(*context, config_path);
  }
  return settings;
}

}  // namespace pennowick
