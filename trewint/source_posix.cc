// Opening mft_file on POSIX systems: a regular file, or a block device
// whose size stat does not tell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/platform.h"
#include "trewint/open_source.h"

namespace trewint {
namespace {

class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(std::string path, int fd, uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}
  ~DescriptorSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t got = ::pread(fd_, buffer + done, size - done,
                            static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        throw common::InputError("cannot read '" + path_ +
                                 "': " + common::last_error_text());
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  std::string path_;
  int fd_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<ByteSource> open_path(const std::string& path) {
  if (common::is_directory(path)) {
    throw common::InputError("cannot read '" + path + "': it is a folder");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw common::InputError("cannot open '" + path +
                             "': " + common::last_error_text());
  }
  struct stat st;
  off_t size = -1;
  if (::fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      size = st.st_size;
    } else if (S_ISBLK(st.st_mode)) {
      // stat gives a block device no size; its end does.
      size = ::lseek(fd, 0, SEEK_END);
    }
  }
  if (size < 0) {
    ::close(fd);
    throw common::InputError("cannot read '" + path +
                             "': its size cannot be told");
  }
  return std::make_unique<DescriptorSource>(path, fd,
                                            static_cast<uint64_t>(size));
}

bool is_device_path(const std::string&) { return false; }

}  // namespace trewint
