// Test helper: settings files that a program's load_config must refuse.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "common/errors.h"
#include "common/platform.h"

namespace common::testing {

struct ConfigErrorCase {
  std::string text;   // nothing is written for an empty text
  std::string error;  // how the message starts
};

// For each case, writes its text to `ini` (or leaves no file there for an
// empty text) and expects `load(ini)` to throw a ConfigError whose message
// starts with the case's error.
template <class Load>
void expect_config_errors(const char* ini, Load load,
                          std::initializer_list<ConfigErrorCase> cases) {
  for (const ConfigErrorCase& c : cases) {
    std::remove(ini);
    if (!c.text.empty()) write_file(ini, c.text);
    try {
      load(ini);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error)
          << "text: " << c.text;
    }
  }
}

}  // namespace common::testing
