#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tarrabel/process.h"

extern char** environ;

namespace tarrabel {
namespace {

std::string error_text(int error) { return std::strerror(error); }

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe whose two ends are close-on-exec and above the standard
// descriptors, so that neither end can be taken for 0, 1 or 2 in the child
// even when this program was started with one of those closed.
void make_pipe(Descriptor& read_end, Descriptor& write_end) {
  int fds[2];
  if (::pipe(fds) != 0) {
    throw ProcessError("cannot make a pipe: " + error_text(errno));
  }
  Descriptor original_read(fds[0]), original_write(fds[1]);
  read_end.reset(::fcntl(fds[0], F_DUPFD_CLOEXEC, 3));
  write_end.reset(::fcntl(fds[1], F_DUPFD_CLOEXEC, 3));
  if (read_end.get() < 0 || write_end.get() < 0) {
    throw ProcessError("cannot make a pipe: " + error_text(errno));
  }
}

class FileActions {
 public:
  FileActions() {
    if (int e = ::posix_spawn_file_actions_init(&actions_)) {
      throw ProcessError("cannot prepare the start: " + error_text(e));
    }
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void dup2(int from, int to) {
    if (int e = ::posix_spawn_file_actions_adddup2(&actions_, from, to)) {
      throw ProcessError("cannot prepare the start: " + error_text(e));
    }
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::string describe_spawn_error(int error, const std::string& program) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return program_not_found(program);
    case EACCES:
    case EPERM:
      return program_access_denied(program);
    case ENOEXEC:
      return program_not_runnable(program);
    default:
      return program_not_started(program, error_text(error));
  }
}

// Reads both pipes as data arrives until each reports its end.
void drain(Descriptor& out, Descriptor& err, std::string& out_text,
           std::string& err_text) {
  char buffer[1 << 16];
  Descriptor* sources[2] = {&out, &err};
  std::string* sinks[2] = {&out_text, &err_text};
  while (out.get() >= 0 || err.get() >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (sources[i]->get() < 0) continue;
      fds[count] = pollfd{sources[i]->get(), POLLIN, 0};
      which[count] = i;
      ++count;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw ProcessError("cannot wait for the program's output: " +
                         error_text(errno));
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      int i = which[k];
      ssize_t got = ::read(sources[i]->get(), buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0) {
        sources[i]->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        throw ProcessError("cannot read the program's output: " +
                           error_text(errno));
      }
    }
  }
}

int64_t wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw ProcessError("cannot wait for the program's end: " +
                         error_text(errno));
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -static_cast<int64_t>(WTERMSIG(status));
  return -1;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) {
    throw ProcessError(kNoProgramNamed);
  }
  const std::string& program = arguments[0];

  Descriptor out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);
  FileActions actions;
  actions.dup2(out_write.get(), STDOUT_FILENO);
  actions.dup2(err_write.get(), STDERR_FILENO);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // glibc's posix_spawnp reports a failed exec (a missing program, say) as
  // its own result, not as a child that exits with 127.
  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr,
                             argv.data(), environ);
  if (error != 0) throw ProcessError(describe_spawn_error(error, program));

  // Only the child may hold the write ends, or the reads never end.
  out_write.reset();
  err_write.reset();
  ProcessResult result;
  try {
    drain(out_read, err_read, result.standard_output, result.standard_error);
  } catch (...) {
    out_read.reset();
    err_read.reset();
    wait_for(pid);
    throw;
  }
  result.exit_status = wait_for(pid);
  return result;
}

}  // namespace tarrabel
