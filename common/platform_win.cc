#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/win_path.h"
#include "common/win_text.h"

namespace common {

std::string_view line_end() { return "\r\n"; }

std::string last_error_text() {
  DWORD code = GetLastError();
  if (code == 0) {
    // A C runtime call failed and left its reason in errno.
    const wchar_t* text = _wcserror(errno);
    return trim_utf8_message(wide_to_utf8(text ? text : L"unknown error"));
  }
  wchar_t* buffer = nullptr;
  DWORD len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = len ? wide_to_utf8(std::wstring_view(buffer, len))
                         : "error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  return trim_utf8_message(text);
}

namespace {
DWORD attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(system_path(path).c_str());
}
}  // namespace

bool path_exists(const std::string& path) {
  return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void create_directories(const std::string& path) {
  if (path.empty())
    throw OutputError("cannot create a folder with an empty name");
  if (is_directory(path)) return;
  auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && !is_sep(path[i])) continue;
    std::string prefix = path.substr(0, i);
    // Skip roots such as "C:" and "\\server\share" parts that exist.
    if (is_sep(prefix.back()) || is_directory(prefix)) continue;
    if (prefix.size() == 2 && prefix[1] == ':') continue;
    SetLastError(0);
    if (!CreateDirectoryW(system_path(prefix).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      throw OutputError("cannot create folder '" + prefix +
                        "': " + last_error_text());
    }
  }
  if (!is_directory(path)) {
    throw OutputError("cannot create folder '" + path +
                      "': a file of that name exists");
  }
}

InputFile::InputFile(const std::string& path) : path_(path) {
  if (is_directory(path)) {
    throw InputError("cannot read '" + path + "': it is a folder");
  }
  SetLastError(0);
  file_ = _wfopen(system_path(path).c_str(), L"rb");
  if (!file_) {
    throw InputError("cannot open '" + path + "': " + last_error_text());
  }
}

namespace {

// Reads up to `size` bytes from byte `offset` of `handle`, whatever its file
// pointer, into `buffer`, counting them in `done`: fewer only at the end.
// False on a read error, with GetLastError telling why.
bool read_handle_at(HANDLE handle, unsigned long long offset, char* buffer,
                    size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    OVERLAPPED at = {};
    unsigned long long where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, buffer + done, want, &got, &at)) {
      return GetLastError() == ERROR_HANDLE_EOF;
    }
    if (got == 0) break;
    done += got;
  }
  return true;
}

}  // namespace

size_t InputFile::read_at(unsigned long long offset, char* buffer,
                          size_t size) {
  size_t done;
  if (!read_handle_at(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))),
                      offset, buffer, size, done)) {
    throw InputError("cannot read '" + path_ + "': " + last_error_text());
  }
  return done;
}

std::optional<unsigned long long> InputFile::size() const {
  struct _stat64 st;
  if (_fstat64(_fileno(file_), &st) != 0 || !(st.st_mode & _S_IFREG)) {
    return std::nullopt;
  }
  return static_cast<unsigned long long>(st.st_size);
}

ScratchFile::ScratchFile(const std::string& folder) : folder_(folder) {
  // A name of its own, deleted when the handle closes; "temporary" keeps
  // its bytes in the cache rather than writing them out.
  static LONG made = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    const std::string name = join_path(
        folder, "~scratch-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(InterlockedIncrement(&made)) + ".tmp");
    SetLastError(0);
    h = CreateFileW(system_path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                        FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    throw OutputError("cannot make a scratch file in '" + folder +
                      "': " + last_error_text());
  }
  handle_ = reinterpret_cast<long long>(h);
}

ScratchFile::~ScratchFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

void ScratchFile::write_at(unsigned long long offset, std::string_view data) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED at = {};
    unsigned long long where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD want =
        static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD put = 0;
    SetLastError(0);
    if (!WriteFile(h, data.data() + done, want, &put, &at) || put == 0) {
      throw OutputError("cannot write a scratch file in '" + folder_ +
                        "': " + last_error_text());
    }
    done += put;
  }
}

size_t ScratchFile::read_at(unsigned long long offset, char* buffer,
                            size_t size) {
  size_t done;
  if (!read_handle_at(reinterpret_cast<HANDLE>(handle_), offset, buffer, size,
                      done)) {
    throw InputError("cannot read a scratch file in '" + folder_ +
                     "': " + last_error_text());
  }
  return done;
}

OutputFile::OutputFile(const std::string& path, Mode mode)
    : path_(path), writing_(path), staged_(mode == Mode::kStaged) {
  SetLastError(0);
  if (staged_) {
    file_ = nullptr;
    for (unsigned attempt = 0; attempt < 100 && !file_; ++attempt) {
      writing_ = staged_name(path, attempt);
      SetLastError(0);
      file_ = create_new_file(writing_);
      if (!file_ && GetLastError() != ERROR_FILE_EXISTS) break;
    }
  } else {
    file_ = _wfopen(system_path(path).c_str(), L"wb");
  }
  if (!file_) {
    staged_ = false;
    throw OutputError("cannot create '" + path + "': " + last_error_text());
  }
}

unsigned long process_id() { return GetCurrentProcessId(); }

std::FILE* create_new_file(const std::string& path) {
  HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(system_path(path).c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) {
    _close(fd);
    DeleteFileW(system_path(path).c_str());
  }
  return file;
}

bool replace_file(const std::string& from, const std::string& to) {
  SetLastError(0);
  return MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const std::string& path) {
  return DeleteFileW(system_path(path).c_str()) != 0;
}

std::string decode_system_text(std::string_view bytes,
                               const std::string& file_name) {
  size_t bad = 0;
  std::wstring wide;
  if (!ansi_to_wide(bytes, wide, &bad)) {
    throw ConfigError(file_name + ": byte offset " + std::to_string(bad) +
                      " cannot be read in the ANSI code page " +
                      std::to_string(GetACP()));
  }
  return wide_to_utf8(wide);
}

namespace {
void put_line(DWORD which, std::string_view utf8) {
  HANDLE h = GetStdHandle(which);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  // A line break inside the text (a continued value of a settings file,
  // say) ends a line on the console as the last one does.
  std::string text = with_line_ends(utf8, line_end());
  text += line_end();
  const std::wstring wide = utf8_to_wide(text);
  DWORD mode;
  DWORD written;
  if (GetConsoleMode(h, &mode)) {
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written,
                  nullptr);
    return;
  }
  std::string ansi = wide_to_ansi(wide);
  WriteFile(h, ansi.data(), static_cast<DWORD>(ansi.size()), &written, nullptr);
}
}  // namespace

void print_line(std::string_view utf8) {
  std::fflush(stdout);
  put_line(STD_OUTPUT_HANDLE, utf8);
}

void print_error_line(std::string_view utf8) {
  std::fflush(stderr);
  put_line(STD_ERROR_HANDLE, utf8);
}

}  // namespace common
