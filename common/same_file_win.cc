#include <windows.h>

#include <optional>

#include "common/same_file.h"
#include "common/win_path.h"
#include "common/win_text.h"

namespace common {

namespace {

struct FileId {
  DWORD volume;
  DWORD high;
  DWORD low;
};

std::optional<FileId> file_id(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Opened for its attributes only, sharing everything, so that a file
  // another program holds open can still be looked at.
  HANDLE h =
      CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh,
                info.nFileIndexLow};
}

bool exists(const std::string& path) {
  return !path.empty() && GetFileAttributesW(system_path(path).c_str()) !=
                              INVALID_FILE_ATTRIBUTES;
}

// The full path of `path` as the system completes it (trailing dots and
// spaces of the name dropped), split into its folder and its name.
bool full_parts(const std::string& path, std::wstring& folder,
                std::wstring& name) {
  const std::wstring wide = utf8_to_wide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  const size_t cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return false;
  folder = full.substr(0, cut == 2 && full[1] == L':' ? 3 : cut);
  name = full.substr(cut + 1);
  return true;
}

bool same_text(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const std::optional<FileId> ia = file_id(a);
  const std::optional<FileId> ib = file_id(b);
  return ia && ib && ia->volume == ib->volume && ia->high == ib->high &&
         ia->low == ib->low;
}

bool same_place(const std::string& a, const std::string& b) {
  const bool has_a = exists(a), has_b = exists(b);
  if (has_a || has_b) return has_a && has_b && same_file(a, b);
  std::wstring folder_a, name_a, folder_b, name_b;
  if (!full_parts(a, folder_a, name_a) || !full_parts(b, folder_b, name_b) ||
      !same_text(name_a, name_b)) {
    return false;
  }
  const std::string fa = wide_to_utf8(folder_a), fb = wide_to_utf8(folder_b);
  if (same_file(fa, fb)) return true;
  return !exists(fa) && !exists(fb) && same_text(folder_a, folder_b);
}

FileKind file_kind(const std::string& path) {
  if (path.empty()) return FileKind::kMissing;
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::kOther;
  // A name the system keeps for a device (CON, NUL, COM1) reads as a file
  // here; what the handle is tells.
  HANDLE h =
      CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileKind::kRegular;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_UNKNOWN
             ? FileKind::kRegular
             : FileKind::kOther;
}

std::string describe_other_kind(const std::string&) {
  return "a device or pipe, not a file";
}

}  // namespace common
