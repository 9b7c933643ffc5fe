#include <windows.h>

#include <optional>

#include "common/same_file.h"
#include "common/win_path.h"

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

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const std::optional<FileId> ia = file_id(a);
  const std::optional<FileId> ib = file_id(b);
  return ia && ib && ia->volume == ib->volume && ia->high == ib->high &&
         ia->low == ib->low;
}

}  // namespace common
