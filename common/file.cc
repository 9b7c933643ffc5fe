// The parts of the file boundary that are the same on every system; the
// opening of files is in platform_posix.cc and platform_win.cc.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/platform.h"

namespace common {

std::string join_path(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  auto from_utf8 = [](const std::string& s) {
    return fs::path(std::u8string(s.begin(), s.end()));
  };
  std::u8string joined = (from_utf8(folder) / from_utf8(name)).u8string();
  return std::string(joined.begin(), joined.end());
}

std::string folder_of(const std::string& path) {
  namespace fs = std::filesystem;
  std::u8string parent = fs::path(std::u8string(path.begin(), path.end()))
                             .parent_path()
                             .u8string();
  return parent.empty() ? std::string(".")
                        : std::string(parent.begin(), parent.end());
}

InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

size_t InputFile::read(char* buffer, size_t size) {
  size_t got = std::fread(buffer, 1, size, file_);
  if (got < size && std::ferror(file_)) {
    throw InputError("cannot read '" + path_ + "': " + last_error_text());
  }
  return got;
}

std::string read_file(const std::string& path) {
  InputFile in(path);
  std::string data;
  if (auto size = in.size()) data.reserve(static_cast<size_t>(*size));
  char buffer[1 << 16];
  while (size_t got = in.read(buffer, sizeof buffer)) data.append(buffer, got);
  return data;
}

std::optional<std::string> try_read_file(const std::string& path) {
  try {
    return read_file(path);
  } catch (const InputError&) {
    return std::nullopt;
  }
}

OutputFile::~OutputFile() { abandon(); }

std::string staged_name(const std::string& path, unsigned attempt) {
  return path + "." + std::to_string(process_id()) + "-" +
         std::to_string(attempt) + ".partial";
}

void OutputFile::commit() {
  if (file_) {
    try {
      close();
    } catch (const OutputError&) {
      abandon();
      throw;
    }
  }
  if (!staged_) return;
  if (!replace_file(writing_, path_)) {
    const std::string why = last_error_text();
    abandon();
    throw OutputError("cannot write '" + path_ + "': " + why);
  }
  staged_ = false;
}

void OutputFile::abandon() noexcept {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (staged_) remove_file(writing_);
  staged_ = false;
}

void OutputFile::write(std::string_view data) {
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    throw OutputError("cannot write '" + path_ + "': " + last_error_text());
  }
}

void OutputFile::flush() {
  if (std::fflush(file_) != 0) {
    throw OutputError("cannot write '" + path_ + "': " + last_error_text());
  }
}

void OutputFile::close() {
  std::FILE* f = file_;
  file_ = nullptr;
  bool failed = std::fflush(f) != 0 || std::ferror(f);
  std::string reason = failed ? last_error_text() : std::string();
  if (std::fclose(f) != 0 && !failed) {
    failed = true;
    reason = last_error_text();
  }
  if (failed) throw OutputError("cannot write '" + path_ + "': " + reason);
}

void write_file(const std::string& path, std::string_view data) {
  OutputFile out(path);
  out.write(data);
  out.close();
}

}  // namespace common
