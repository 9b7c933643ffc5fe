// Opening a source by path on POSIX systems: a regular file, or a block
// device whose size stat does not tell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errors.h"
#include "common/platform.h"
#include "evidence/open_path.h"
#include "evidence/source_check.h"

namespace trewint {
namespace {

// stat gives a block device no size; its end does.
uint64_t block_device_size(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw common::InputError("cannot open '" + path +
                             "': " + common::last_error_text());
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  if (size < 0) {
    throw common::InputError("cannot read '" + path +
                             "': its size cannot be told");
  }
  return static_cast<uint64_t>(size);
}

}  // namespace

std::unique_ptr<ByteSource> open_path(const std::string& path) {
  check_source_kind(path);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    return std::make_unique<FileSource>(path, block_device_size(path));
  }
  return std::make_unique<FileSource>(path);
}

bool is_device_path(const std::string&) { return false; }

}  // namespace trewint
