// The configuration reader on arbitrary text: parsing either succeeds or
// throws ConfigError, and every key of every section can then be read, each
// read either giving a value or throwing ConfigError.  The parser takes
// UTF-8, as read_ini_file hands it over after decode_system_text; the input
// bytes are made UTF-8 by dropping what is not, so that every input reaches
// the parser.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"

namespace {

void read_key(const common::IniFile& ini, const std::string& section,
              const std::string& key, const common::IniEntry& entry) {
  FUZZ_CHECK(common::normalize_key(key) == key, key);
  try {
    std::optional<std::string> value = common::find_value(ini, section, key);
    FUZZ_CHECK(value.has_value(), section + "/" + key);
    FUZZ_CHECK(value->size() <= common::kMaxValueSize, key);
    // A value without a percent sign is taken as written.
    if (entry.value.find('%') == std::string::npos) {
      FUZZ_CHECK(*value == entry.value, fuzz_escape(*value));
    }
    FUZZ_CHECK(common::get_value(ini, section, key) == *value, key);
  } catch (const common::ConfigError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = common::drop_invalid_utf8(bytes);
  bool refused = false;
  try {
    common::decode_system_text(bytes, "fuzz.ini");
  } catch (const common::ConfigError&) {
    refused = true;
  }
  FUZZ_CHECK(refused == (text.size() != bytes.size()), "decode_system_text");

  common::IniFile ini;
  try {
    ini = common::parse_ini(text, "fuzz.ini");
  } catch (const common::ConfigError&) {
    return 0;
  }
  for (const auto& [name, section] : ini.sections) {
    FUZZ_CHECK(common::has_section(ini, name), name);
    for (const auto& [key, entry] : section) read_key(ini, name, key, entry);
    for (const auto& [key, entry] : ini.defaults) {
      if (section.count(key) == 0) read_key(ini, name, key, entry);
    }
    // An absent key is absent, and reading it as required says so.
    const std::string absent = "\x01no such key";
    FUZZ_CHECK(!common::find_value(ini, name, absent).has_value(), name);
    bool threw = false;
    try {
      common::get_value(ini, name, absent);
    } catch (const common::ConfigError&) {
      threw = true;
    }
    FUZZ_CHECK(threw, name);
  }
  return 0;
}
