// The system code page here is UTF-8, which holds every character.
#include "common/codepage.h"

namespace common {

std::string encode_system_text_escaped(std::string_view utf8) {
  return std::string(utf8);
}

std::string decode_system_output(std::string_view bytes) {
  return decode_utf8_escaped(bytes);
}

}  // namespace common
