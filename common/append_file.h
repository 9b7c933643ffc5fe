// A file that is appended to, for logs that stay open for a whole run.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace common {

// Opened for appending in binary mode; the file is created when absent but
// its folder is not.  Every write goes to the file at once (no data is held
// back in a buffer of the program's own).  Closed when destroyed.
class AppendFile {
 public:
  // Throws OutputError naming `path` and the reason when it cannot be
  // opened (for instance its folder does not exist, or it is a folder).
  explicit AppendFile(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Appends `data` and flushes it.  Throws OutputError on a write error.
  void write(std::string_view data);

 private:
  std::string path_;
  std::FILE* file_;
};

}  // namespace common
