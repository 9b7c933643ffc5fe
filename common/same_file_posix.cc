#include <sys/stat.h>

#include <filesystem>

#include "common/platform.h"
#include "common/same_file.h"

namespace common {
namespace {

std::filesystem::path as_path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool same_place(const std::string& a, const std::string& b) {
  struct stat st;
  const bool has_a = ::stat(a.c_str(), &st) == 0;
  const bool has_b = ::stat(b.c_str(), &st) == 0;
  if (has_a || has_b) return has_a && has_b && same_file(a, b);
  if (as_path(a).filename() != as_path(b).filename()) return false;
  const std::string fa = folder_of(a), fb = folder_of(b);
  if (same_file(fa, fb)) return true;
  std::error_code ea, eb;
  const auto full_a = std::filesystem::absolute(as_path(a), ea);
  const auto full_b = std::filesystem::absolute(as_path(b), eb);
  return !ea && !eb && full_a.lexically_normal() == full_b.lexically_normal() &&
         !path_exists(fa) && !path_exists(fb);
}

FileKind file_kind(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  if (S_ISBLK(st.st_mode)) return FileKind::kBlockDevice;
  return FileKind::kOther;
}

std::string describe_other_kind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISFIFO(st.st_mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode)) return "a character device";
  }
  return "not a file";
}

}  // namespace common
