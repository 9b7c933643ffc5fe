#include "common/codepage.h"

#include <cstdio>

#include "common/text.h"

namespace common {

std::string code_point_escape(char32_t c) {
  char buffer[16];
  const auto value = static_cast<unsigned long>(c);
  if (c < 0x100) {
    std::snprintf(buffer, sizeof buffer, "\\x%02lx", value);
  } else if (c < 0x10000) {
    std::snprintf(buffer, sizeof buffer, "\\u%04lx", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08lx", value);
  }
  return buffer;
}

std::string byte_escape(unsigned char byte) {
  return code_point_escape(static_cast<char32_t>(byte));
}

std::string encode_escaped(std::string_view utf8,
                           const CodePointEncoder& encode) {
  std::string out;
  out.reserve(utf8.size());
  std::u32string code_points = decode_utf8(utf8);
  for (char32_t c : code_points) {
    if (!encode(c, out)) out += code_point_escape(c);
  }
  return out;
}

std::string decode_utf8_escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t good = first_invalid_utf8(bytes);
    out.append(bytes.data(), good);
    if (good == bytes.size()) break;
    out += byte_escape(static_cast<unsigned char>(bytes[good]));
    bytes.remove_prefix(good + 1);
  }
  return out;
}

}  // namespace common
