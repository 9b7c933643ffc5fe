// Shared by the fuzz targets: a check that stops the run with a message, so
// that libFuzzer (or the regression replay) reports the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond, what)                                         \
  do {                                                                 \
    if (!(cond)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, \
                   __LINE__, #cond, std::string(what).c_str());        \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

// Printable form of bytes for the messages above.
inline std::string fuzz_escape(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}
