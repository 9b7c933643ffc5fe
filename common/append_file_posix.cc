#include "common/append_file.h"
#include "common/errors.h"
#include "common/platform.h"

namespace common {

AppendFile::AppendFile(const std::string& path) : path_(path) {
  if (is_directory(path)) {
    throw OutputError("cannot open '" + path +
                      "' for appending: it is a folder");
  }
  file_ = std::fopen(path.c_str(), "ab");
  if (!file_) {
    throw OutputError("cannot open '" + path +
                      "' for appending: " + last_error_text());
  }
}

}  // namespace common
