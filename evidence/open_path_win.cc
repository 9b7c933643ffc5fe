// Opening a source by path on Windows: a file, or a volume or disk device
// read in whole sectors through a handle shared with the system that uses it.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>

#include "common/errors.h"
#include "common/platform.h"
#include "common/win_text.h"
#include "evidence/aligned_source.h"
#include "evidence/device_path.h"
#include "evidence/open_path.h"
#include "evidence/source_check.h"

namespace trewint {
namespace {

// Reads a device through a handle that it owns and closes. Offsets and lengths go to ReadFile as
// they come, so whoever calls it must keep to whole sectors; open_device wraps it in an
// AlignedSource for that.
class DeviceSource : public ByteSource {
 public:
  DeviceSource(std::string path, HANDLE handle, uint64_t size)
      : path_(std::move(path)), handle_(handle), size_(size) {}
  ~DeviceSource() override { CloseHandle(handle_); }
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, char* buffer, size_t size) override {
    // Tested first so that size_ - offset below cannot wrap.
    if (offset >= size_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t done = 0;
    while (done < size) {
      // The handle is opened without FILE_FLAG_OVERLAPPED, so ReadFile still waits for the data
      // but starts at the offset given here, not at the handle's file pointer. An offset of 5 GiB
      // splits into OffsetHigh 1 and Offset 0x40000000.
      OVERLAPPED at = {};
      const uint64_t where = offset + done;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      // ReadFile takes a 32-bit length. A cap of 1 GiB is a multiple of the sector size, so the
      // pieces of an aligned read stay aligned.
      const DWORD want =
          static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, buffer + done, want, &got, &at)) {
        // With an offset in OVERLAPPED, reading at the end fails with this code; the bytes
        // gathered so far are returned.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        throw common::InputError("cannot read '" + path_ +
                                 "': " + common::last_error_text());
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  std::string path_;
  HANDLE handle_;
  uint64_t size_;
};

std::unique_ptr<ByteSource> open_device(const std::string& path) {
  const std::wstring wide = common::utf8_to_wide(path);
  // Sharing write and delete access too lets the open succeed while others hold the device open
  // for writing.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      throw common::InputError(
          "cannot open '" + path +
          "': reading a volume or disk needs an administrator prompt "
          "(Run as administrator).");
    }
    throw common::InputError("cannot open '" + path +
                             "': " + common::last_error_text());
  }
  DWORD bytes = 0;
  // Lets reads reach the volume's last sectors, which the file system
  // itself does not claim (the copy of the boot sector lies there).
  DeviceIoControl(h, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0,
                  &bytes, nullptr);
  GET_LENGTH_INFORMATION length = {};
  if (!DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length,
                       sizeof length, &bytes, nullptr)) {
    // Taken before CloseHandle, which may replace the last error.
    const std::string why = common::last_error_text();
    CloseHandle(h);
    throw common::InputError("cannot read '" + path +
                             "': its size cannot be told (" + why + ")");
  }
  DISK_GEOMETRY geometry = {};
  // Used when the geometry is refused or its sector size is below 512 or no power of two (n & (n -
  // 1) is then not zero). Reads aligned to 4096 are aligned to 512 as well.
  uint32_t sector = 4096;
  if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                      sizeof geometry, &bytes, nullptr) &&
      geometry.BytesPerSector >= 512 &&
      !(geometry.BytesPerSector & (geometry.BytesPerSector - 1))) {
    sector = geometry.BytesPerSector;
  }
  // From here the device object closes the handle.
  auto device = std::make_unique<DeviceSource>(
      path, h, static_cast<uint64_t>(length.Length.QuadPart));
  return std::make_unique<AlignedSource>(std::move(device), sector);
}

}  // namespace

std::unique_ptr<ByteSource> open_path(const std::string& path) {
  check_source_kind(path);
  if (is_windows_device_path(path)) return open_device(path);
  return std::make_unique<FileSource>(path);
}

bool is_device_path(const std::string& path) {
  return is_windows_device_path(path);
}

}  // namespace trewint
