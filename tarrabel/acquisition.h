// The acquisition run: preparing the output folder and running the copying
// tool with the configured locations.
#pragma once

#include <string>
#include <vector>

#include "tarrabel/run_log.h"
#include "tarrabel/settings.h"

namespace tarrabel {

// Creates `output_dir` with any missing parents; an existing folder is
// fine.  Throws common::OutputError naming output_dir when it cannot be
// made (it names an existing file, or is empty).
void create_output_dir(const CopySettings& settings);

// The tool's command: rawcopy_exe, then "/FileNamePath:", "/OutputPath:"
// and "/OutputName:" each directly followed by its value.
std::vector<std::string> build_command(const CopySettings& settings);

// Runs the tool, waits for it and records the run in `log`: the command,
// then either its exit status, standard output (INFO) and standard error
// (ERROR), each decoded in the system code page, or why it could not be
// run (ERROR).  After exit status 0 the copy is checked (verify_copy in
// copy_check.h): the copy succeeded only when it is there and reads
// through.  Prints one line saying whether the copy succeeded.  A tool
// that fails or cannot be started, or leaves no readable copy, is an
// outcome, not an error.  Throws
// common::OutputError, and prints nothing, when a record cannot be
// written: the log is the run's evidence.
void run_rawcopy(const CopySettings& settings, RunLog& log);

}  // namespace tarrabel
