// The parts of AppendFile that are the same on every system; the opening is
// in append_file_posix.cc and append_file_win.cc.
#include "common/append_file.h"

#include "common/errors.h"
#include "common/platform.h"

namespace common {

AppendFile::~AppendFile() {
  if (file_) std::fclose(file_);
}

void AppendFile::write(std::string_view data) {
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size() ||
      std::fflush(file_) != 0) {
    throw OutputError("cannot write '" + path_ + "': " + last_error_text());
  }
}

}  // namespace common
