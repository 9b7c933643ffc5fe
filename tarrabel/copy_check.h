// The check of the copy after the tool reports success: is it there, how
// big is it, what is its SHA-256.
#pragma once

#include <string>

#include "tarrabel/run_log.h"
#include "tarrabel/settings.h"

namespace tarrabel {

// Where the tool was told to put the copy: output_dir joined with
// output_name (common::join_path).
std::string copy_path(const CopySettings& settings);

// Reads the copy once and records what was found in `log`: "Copy verified:
// {bytes} bytes, SHA-256 {hex}" (INFO) for a file read to its end; "Copy
// missing: {path} does not exist" or "Copy unreadable: {reason}" (ERROR)
// otherwise.  Returns true for a verified copy.  Throws common::OutputError
// only when the record cannot be written.
bool verify_copy(const CopySettings& settings, RunLog& log);

}  // namespace tarrabel
