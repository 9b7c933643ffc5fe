/*
 * Classifies Windows paths by their text alone, without opening anything. Both tests fold slashes
 * and case first, and the volume-or-disk test narrows the result of the wider device test.
 */
#include "evidence/device_path.h"

#include <cctype>
#include <string>

namespace trewint {
namespace {

// `path` with / as \\, lower-cased in ASCII.
std::string folded(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    c = c == '/'
            ? '\\'
            : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return p;
}

}  // namespace

bool is_windows_device_path(std::string_view path) {
  const std::string p = folded(path);
  auto starts = [&](std::string_view prefix) {
    return p.compare(0, prefix.size(), prefix) == 0;
  };
  if (starts("\\\\.\\")) return p.size() > 4;
  if (starts("\\\\?\\globalroot\\")) return true;
  // The prefix matched, so p is not empty and back() is valid.
  if (starts("\\\\?\\volume{")) return p.back() != '\\';
  return false;
}

bool is_volume_or_disk_path(std::string_view path) {
  if (!is_windows_device_path(path)) return false;
  const std::string p = folded(path);
  // Only the globalroot and volume forms get here without this prefix.
  if (p.compare(0, 4, "\\\\.\\") != 0) return true;
  const std::string name = p.substr(4);
  if (name.size() == 2 && std::isalpha(static_cast<unsigned char>(name[0])) &&
      name[1] == ':') {
    return true;
  }
  for (std::string_view device : {"physicaldrive", "harddisk", "cdrom"}) {
    // The harddisk entry also covers harddiskvolume2; a bare harddisk, or a name with a further
    // backslash, does not match.
    if (name.compare(0, device.size(), device) == 0 &&
        name.size() > device.size() && name.find('\\') == std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace trewint
