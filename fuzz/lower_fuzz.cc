// The Unicode default lower-casing with its map from output positions back
// to the input: the map is one entry per output code point, runs through
// every input position in order, and each input character's share of the
// output agrees with its single-character mapping.
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/unicode.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u32string text = common::decode_utf8(common::drop_invalid_utf8(bytes));

  std::vector<uint32_t> index;
  std::u32string lower = common::to_lower(text, &index);
  FUZZ_CHECK(common::to_lower(text) == lower, "with and without the map");
  FUZZ_CHECK(index.size() == lower.size(), "map size");
  FUZZ_CHECK(lower.size() >= text.size() && lower.size() <= 3 * text.size(),
             "output size");

  size_t i = 0;  // position in `lower`
  for (size_t src = 0; src < text.size(); ++src) {
    size_t from = i;
    while (i < lower.size() && index[i] == src) ++i;
    const size_t n = i - from;
    FUZZ_CHECK(n >= 1, "no output for input " + std::to_string(src));
    const char32_t c = text[src];
    if (c == U'\u03A3') {
      FUZZ_CHECK(
          n == 1 && (lower[from] == U'\u03C3' || lower[from] == U'\u03C2'),
          "capital sigma");
    } else if (n == 1) {
      FUZZ_CHECK(lower[from] == common::simple_lower(c),
                 "U+" + std::to_string(c));
    } else {
      // Only a character without a one-character mapping expands.
      FUZZ_CHECK(common::simple_lower(c) == c, "U+" + std::to_string(c));
    }
  }
  FUZZ_CHECK(i == lower.size(), "map runs past the input");

  // Lower-casing lower-case text changes nothing.
  FUZZ_CHECK(common::to_lower(lower) == lower, "not idempotent");
  return 0;
}
