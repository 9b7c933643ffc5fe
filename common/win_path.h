// Paths as the Windows implementation of the platform boundary hands them
// to the system.  Windows only.
#pragma once

#include <string>
#include <string_view>

namespace common {

// `path` (UTF-8) in UTF-16, in its long-path form against the current
// folder (windows_system_path in common/windows_path.h): every file, folder
// and program path goes through here on its way to a system call.
std::wstring system_path(std::string_view path);

// The current folder, in UTF-8; empty when the system cannot tell it.
std::string current_folder();

}  // namespace common
