#include "common/win_path.h"

#include <windows.h>

#include "common/win_text.h"
#include "common/windows_path.h"

namespace common {

std::string current_folder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  while (size > 0) {
    std::wstring folder(size, L'\0');
    DWORD got = GetCurrentDirectoryW(size, folder.data());
    if (got == 0) break;
    if (got < size) {
      folder.resize(got);
      return wide_to_utf8(folder);
    }
    size = got;  // it changed in between: try again with room for it
  }
  return {};
}

std::wstring system_path(std::string_view path) {
  return utf8_to_wide(windows_system_path(path, current_folder()));
}

}  // namespace common
