#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"

namespace common {

std::string_view line_end() { return "\n"; }

std::string last_error_text() { return std::strerror(errno); }

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void create_directories(const std::string& path) {
  if (path.empty())
    throw OutputError("cannot create a folder with an empty name");
  if (is_directory(path)) return;
  // Make each missing ancestor in turn, from the top down.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      throw OutputError("cannot create folder '" + prefix +
                        "': " + last_error_text());
    }
  }
  if (!is_directory(path)) {
    throw OutputError("cannot create folder '" + path +
                      "': a file of that name exists");
  }
}

namespace {

// Reads up to `size` bytes from byte `offset` of `fd`, whatever its file
// position, into `buffer`, counting them in `done`: fewer only at the end.
// False on a read error, with errno telling why.
bool read_fd_at(int fd, unsigned long long offset, char* buffer, size_t size,
                size_t& done) {
  done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, buffer + done, size - done,
                          static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

ScratchFile::ScratchFile(const std::string& folder) : folder_(folder) {
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = join_path(folder, ".scratch-XXXXXX");
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    throw OutputError("cannot make a scratch file in '" + folder +
                      "': " + last_error_text());
  }
  handle_ = fd;
}

ScratchFile::~ScratchFile() { ::close(static_cast<int>(handle_)); }

void ScratchFile::write_at(unsigned long long offset, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t put =
        ::pwrite(static_cast<int>(handle_), data.data() + done,
                 data.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      throw OutputError("cannot write a scratch file in '" + folder_ +
                        "': " + last_error_text());
    }
    done += static_cast<size_t>(put);
  }
}

size_t ScratchFile::read_at(unsigned long long offset, char* buffer,
                            size_t size) {
  size_t done;
  if (!read_fd_at(static_cast<int>(handle_), offset, buffer, size, done)) {
    throw InputError("cannot read a scratch file in '" + folder_ +
                     "': " + last_error_text());
  }
  return done;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  if (is_directory(path)) {
    throw InputError("cannot read '" + path + "': it is a folder");
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    throw InputError("cannot open '" + path + "': " + last_error_text());
  }
}

size_t InputFile::read_at(unsigned long long offset, char* buffer,
                          size_t size) {
  size_t done;
  if (!read_fd_at(fileno(file_), offset, buffer, size, done)) {
    throw InputError("cannot read '" + path_ + "': " + last_error_text());
  }
  return done;
}

std::optional<unsigned long long> InputFile::size() const {
  struct stat st;
  if (::fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<unsigned long long>(st.st_size);
}

OutputFile::OutputFile(const std::string& path, Mode mode)
    : path_(path), writing_(path), staged_(mode == Mode::kStaged) {
  if (staged_) {
    file_ = nullptr;
    for (unsigned attempt = 0; attempt < 100 && !file_; ++attempt) {
      writing_ = staged_name(path, attempt);
      file_ = create_new_file(writing_);
      if (!file_ && errno != EEXIST) break;
    }
  } else {
    file_ = std::fopen(path.c_str(), "wb");
  }
  if (!file_) {
    staged_ = false;
    throw OutputError("cannot create '" + path + "': " + last_error_text());
  }
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

std::FILE* create_new_file(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = saved;
  }
  return file;
}

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::string decode_system_text(std::string_view bytes,
                               const std::string& file_name) {
  size_t bad = first_invalid_utf8(bytes);
  if (bad != bytes.size()) {
    throw ConfigError(file_name + ": not valid UTF-8 at byte offset " +
                      std::to_string(bad));
  }
  return std::string(bytes);
}

namespace {
void put_line(std::FILE* stream, std::string_view utf8) {
  std::string text = with_line_ends(utf8, line_end());
  text += line_end();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}
}  // namespace

void print_line(std::string_view utf8) { put_line(stdout, utf8); }
void print_error_line(std::string_view utf8) { put_line(stderr, utf8); }

}  // namespace common
