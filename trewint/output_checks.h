// The run's own rule for its outputs: each is a file of its own, never one
// that the run reads.  Checked on the paths before anything is written.
#pragma once

#include <string>
#include <vector>

namespace trewint {

// A file and the setting that names it ("listing_file", "mft_copy",
// "body_file", "journal_file"; "usn_journal_file" for an input).
struct NamedOutput {
  std::string key;
  std::string path;
};

// Throws common::OutputError naming the setting and the path when an output
// exists and is not a file (a folder, a FIFO, a device), or is, however
// spelled and whether it exists yet or not (common::same_place), the
// source `mft_file`, one of `segments` (every file of an EWF image, the
// first included; empty for other sources), one of the other `inputs`
// or another output.
void check_outputs(const std::string& mft_file,
                   const std::vector<std::string>& segments,
                   const std::vector<NamedOutput>& outputs,
                   const std::vector<NamedOutput>& inputs = {});

}  // namespace trewint
