#include <windows.h>

#include "common/append_file.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/win_path.h"

namespace common {

AppendFile::AppendFile(const std::string& path) : path_(path) {
  if (is_directory(path)) {
    throw OutputError("cannot open '" + path +
                      "' for appending: it is a folder");
  }
  SetLastError(0);
  file_ = _wfopen(system_path(path).c_str(), L"ab");
  if (!file_) {
    throw OutputError("cannot open '" + path +
                      "' for appending: " + last_error_text());
  }
}

}  // namespace common
