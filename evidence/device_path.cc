#include "evidence/device_path.h"

#include <cctype>
#include <string>

namespace trewint {

bool is_windows_device_path(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  auto starts = [&](std::string_view prefix) {
    if (p.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(p[i])) !=
          std::tolower(static_cast<unsigned char>(prefix[i]))) {
        return false;
      }
    }
    return true;
  };
  if (starts("\\\\.\\")) return p.size() > 4;
  if (starts("\\\\?\\globalroot\\")) return true;
  if (starts("\\\\?\\volume{")) return p.back() != '\\';
  return false;
}

}  // namespace trewint
