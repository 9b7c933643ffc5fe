// The boundary to the operating system.  Paths and console text are UTF-8
// std::string inside the programs; the Windows implementation converts them
// to UTF-16 at each call, the POSIX one passes them through.  Errors come
// back as the same exceptions and messages on both systems.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// The line end of all text the programs write, to files and to the
// console: CR LF on Windows, LF elsewhere.
std::string_view line_end();

// `name` in `folder`, joined as std::filesystem joins paths: with the
// system's separator unless `folder` is empty or ends in one ("C:" on
// Windows takes `name` directly); an absolute `name` stands alone.
std::string join_path(const std::string& folder, const std::string& name);

// The folder that holds `path`: its part before the last separator, or "."
// when it has none.
std::string folder_of(const std::string& path);

// True when anything (file, folder, device, ...) exists at `path`.
bool path_exists(const std::string& path);

// True when `path` names an existing folder.
bool is_directory(const std::string& path);

// Creates the folder `path` and any missing parents.  An existing folder is
// fine; throws OutputError when it cannot be made (for instance `path`
// names an existing file, or is empty).
void create_directories(const std::string& path);

// A file opened for reading in binary mode, closed when destroyed.
class InputFile {
 public:
  // Throws InputError naming `path` when it cannot be opened for reading
  // (a folder cannot).
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to `size` bytes; returns 0 at the end of the file.  Throws
  // InputError on a read error.
  size_t read(char* buffer, size_t size);

  // Reads up to `size` bytes from byte `offset` of the file, whatever
  // read() has read; returns fewer only at the end of the file.  Threads
  // may call it at once.  Throws InputError on a read error.
  size_t read_at(unsigned long long offset, char* buffer, size_t size);

  // Size of the file in bytes, or nullopt when it cannot be told (a pipe).
  std::optional<unsigned long long> size() const;

 private:
  std::string path_;
  std::FILE* file_;
};

// Reads the whole file.  Throws InputError when it cannot be opened or read.
std::string read_file(const std::string& path);

// Reads the whole file, or returns nullopt when it cannot be opened or read.
std::optional<std::string> try_read_file(const std::string& path);

// A file created or truncated for writing in binary mode.  Writes are
// buffered; close() flushes and reports a failure, and must be called for a
// complete file (the destructor closes without reporting).
//
// Staged, the bytes go to a new file of a temporary name beside `path`
// ("{name}.{process}-{n}.partial"), and `path` is left as it was until
// commit() renames that file into its place; an output not committed is
// removed (abandon(), or the destructor), so that `path` never holds a
// partial file.  A run killed before commit leaves the .partial file.
class OutputFile {
 public:
  enum class Mode { kDirect, kStaged };

  // Throws OutputError naming `path` when it cannot be created (staged:
  // when no file can be made in its folder).
  explicit OutputFile(const std::string& path, Mode mode = Mode::kDirect);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The file the bytes are written to: `path`, or while staged the
  // temporary file.
  const std::string& writing_path() const { return writing_; }

  // Completes the file: close() unless done, then, when staged, puts it in
  // place of
  // `path`, replacing what was there.  Throws OutputError naming `path`
  // when it cannot; the temporary file is then removed.
  void commit();
  // Closes the file without reporting and, when staged, removes it; `path`
  // stays as it was.  Never throws; nothing is left to do after it.
  void abandon() noexcept;

  // Throws OutputError on a write error.
  void write(std::string_view data);
  // Hands what is buffered to the system, so that the file can be read
  // back whole.  Throws OutputError on a write error.
  void flush();
  void close();

 private:
  std::string path_;
  std::string writing_;  // path_, or the temporary file while staged
  bool staged_ = false;
  std::FILE* file_;
};

// The staged output's temporary file for `path`, try `attempt`.
std::string staged_name(const std::string& path, unsigned attempt);

// Creates `path` for writing, failing when something of that name exists;
// nullptr with the reason in last_error_text() when it cannot.
std::FILE* create_new_file(const std::string& path);

// Renames `from` to `to`, replacing a file there.  False with the reason in
// last_error_text() when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Removes the file `path`; false when it cannot.
bool remove_file(const std::string& path);

// A file for bytes a program keeps aside for a while and reads back: made in
// a folder, without a name where the system allows (a hidden, unique name on
// Windows), and removed by the system when it is closed or the program
// ends, however it ends.  Where the system can, its bytes stay in memory
// rather than going to the disk.
class ScratchFile {
 public:
  // Throws OutputError naming `folder` when no file can be made there.
  explicit ScratchFile(const std::string& folder);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Writes `data` at byte `offset`.  Threads may call it, and read_at(),
  // at once, for parts that do not overlap.  Throws OutputError when it
  // cannot (the disk is full).
  void write_at(unsigned long long offset, std::string_view data);
  // Reads up to `size` bytes from byte `offset`; fewer only at the end.
  // Throws InputError on a read error.
  size_t read_at(unsigned long long offset, char* buffer, size_t size);

 private:
  std::string folder_;
  long long handle_;  // a file descriptor, or a Windows HANDLE
};

// Creates or truncates `path` and writes `data` to it in one go.
void write_file(const std::string& path, std::string_view data);

// Decodes the bytes of a configuration file from the system code page (the
// ANSI code page on Windows, UTF-8 elsewhere) into UTF-8.  Throws
// ConfigError naming `file_name` and the byte offset of the first byte the
// code page cannot decode.
std::string decode_system_text(std::string_view bytes,
                               const std::string& file_name);

// Writes one line of UTF-8 text, and a line end, to standard output or
// standard error: through the console's Unicode interface when the stream
// is a Windows console, in the ANSI code page when it is redirected there,
// as UTF-8 elsewhere.  Line breaks inside the text are written as the
// system's line end too (see line_end).
void print_line(std::string_view utf8);
void print_error_line(std::string_view utf8);

// This process's number, as the system gives it.
unsigned long process_id();

// The description of the last error of the system call that just failed
// (errno or GetLastError), in UTF-8.
std::string last_error_text();

}  // namespace common
