// Files and devices opened by path, on each system in its own way
// (source_posix.cc, source_win.cc).
#pragma once

#include <memory>
#include <string>

#include "evidence/byte_source.h"

namespace trewint {

// Opens the file or device at `path` as a ByteSource of its whole bytes: a
// regular file, a block device (Linux: its size taken by seeking to its
// end), or on Windows a volume or disk device (\\.\C:, \\?\Volume{...},
// shadow-copy paths), opened for shared reading and read in whole sectors.
// Throws common::InputError naming `path` when it is of a kind that is not
// read (check_source_kind, before any open), cannot be opened or its size
// cannot be told; on Windows a device that refuses access says that
// it needs an administrator prompt.
std::unique_ptr<ByteSource> open_path(const std::string& path);

// True when `path` names a device that the file system's existence check
// cannot see (a Windows volume or disk path); always false elsewhere.
bool is_device_path(const std::string& path);

}  // namespace trewint
