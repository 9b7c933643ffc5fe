// The long-path form of a Windows path.  Pure text work, compiled
// everywhere so that it is tested everywhere; the Windows boundary
// (win_path.h) passes every path it hands to the system through
// windows_system_path.
//
// Windows refuses a path of MAX_PATH (260) UTF-16 units or more in its
// file calls unless the path is "verbatim": "\\?\C:\..." or
// "\\?\UNC\server\share\...".  A verbatim path is taken exactly as written,
// so it must already be absolute and in the form the system would have
// made of it: backslashes only, no "." or ".." left, and the trailing dots
// and spaces the system drops dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Full paths of this many UTF-16 units or more get the verbatim prefix.  It
// is below MAX_PATH because a folder's path must leave room for an 8.3
// name (248 is the limit of CreateDirectory).
inline constexpr size_t kClassicPathLimit = 248;

// The absolute form of `path` as Windows makes it (GetFullPathName):
// relative to `current_folder` (an absolute drive or UNC path) when it is
// relative; "\x" to the root of the current folder's drive or share; "D:x"
// to the current folder when that is on D:, otherwise to "D:\"; "/" read
// as "\", runs of separators as one; "." dropped; ".." dropping the name
// before it but never the root ("C:\", "\\server\share"); a single dot
// ending a name dropped; the dots and spaces ending the last name dropped
// unless a separator follows it; a final separator kept.  Returns an empty
// string for a verbatim or device path ("\\?\", "\??\", "\\.\"), an empty
// path, an incomplete UNC path ("\\server"), and a path that needs
// `current_folder` when that is not absolute.
std::string windows_full_path(std::string_view path,
                              std::string_view current_folder);

// The form of `path` (UTF-8) to hand to the system: the path as given when
// its full form (above) is shorter than kClassicPathLimit UTF-16 units, or
// cannot be made; otherwise the full form with the verbatim prefix,
// "\\?\C:\..." or "\\?\UNC\server\share\...".  Verbatim and device paths
// are returned as they are.
std::string windows_system_path(std::string_view path,
                                std::string_view current_folder);

}  // namespace common
