// What trewint agrees to open as evidence: a file, a block device, or on
// Windows a volume or disk device path.  Checked on the path alone, before
// any open: opening a FIFO for reading waits for a writer, forever.
#pragma once

#include <string>

namespace trewint {

// Throws common::InputError "cannot read '{path}': it is {kind}; ..." when
// `path` exists and is none of the kinds trewint reads (a folder, a FIFO,
// a socket, a character device, a Windows device path of another kind
// such as \\.\pipe\...).  Nothing is opened.
void check_source_kind(const std::string& path);

}  // namespace trewint
