// Which Windows paths name a volume or disk device rather than a file.
#pragma once

#include <string_view>

namespace trewint {

// True for \\.\ paths (\\.\C:, \\.\PhysicalDrive0, \\.\HarddiskVolume2),
// \\?\Volume{...} without a final backslash (with one it is the volume's
// root folder) and \\?\GLOBALROOT\ paths (shadow copies); either slash may
// stand for a backslash.  A \\?\ path of a file (\\?\D:\case\MFT) is not.
bool is_windows_device_path(std::string_view path);

// True for the device paths of that kind that hold a volume or a disk:
// \\.\ followed by a drive letter and colon, PhysicalDrive, Harddisk,
// HarddiskVolume (shadow copies too) or CdRom, and the \\?\Volume{...}
// and \\?\GLOBALROOT\ paths; not \\.\pipe\..., \\.\COM1 and the like.
bool is_volume_or_disk_path(std::string_view path);

}  // namespace trewint
