/*
 * Tests each output in turn and throws at the first conflict, in a fixed order: its kind, the MFT
 * source, the image's segments, the other inputs, then the outputs listed before it. The order
 * decides which message is given when several would fit.
 */
#include "trewint/output_checks.h"

#include "common/errors.h"
#include "common/same_file.h"

namespace trewint {
namespace {

// A key not named here, mft_copy among them, is called "the copy", so a new output setting needs
// its own line.
std::string what_is_written(const NamedOutput& out) {
  if (out.key == "listing_file") return "the listing";
  if (out.key == "body_file") return "the body file";
  if (out.key == "journal_file") return "the journal file";
  return "the copy";
}

}  // namespace

void check_outputs(const std::string& mft_file,
                   const std::vector<std::string>& segments,
                   const std::vector<NamedOutput>& outputs,
                   const std::vector<NamedOutput>& inputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const NamedOutput& out = outputs[i];
    const std::string named = out.key + " '" + out.path + "'";
    const common::FileKind kind = common::file_kind(out.path);
    // A missing path passes, as the run will create it.
    if (kind != common::FileKind::kMissing &&
        kind != common::FileKind::kRegular) {
      throw common::OutputError(
          named + " is " + common::describe_kind(out.path, kind) + "; " +
          what_is_written(out) + " is written to a file only");
    }
    if (common::same_place(mft_file, out.path)) {
      throw common::OutputError(named + " is the MFT file itself; writing " +
                                what_is_written(out) + " would destroy it");
    }
    // Messages count segments from 1. When the first segment is `mft_file` itself, the check above
    // has already caught it.
    for (size_t s = 0; s < segments.size(); ++s) {
      if (common::same_place(segments[s], out.path)) {
        throw common::OutputError(
            named + " is segment " + std::to_string(s + 1) + " ('" +
            segments[s] + "') of the EWF image '" + mft_file + "'; writing " +
            what_is_written(out) + " would destroy it");
      }
    }
    for (const NamedOutput& in : inputs) {
      if (common::same_place(in.path, out.path)) {
        throw common::OutputError(named + " is the " + in.key + " '" + in.path +
                                  "', which the run reads; writing " +
                                  what_is_written(out) + " would destroy it");
      }
    }
    // Looking only at earlier outputs meets each pair once and blames the later one.
    for (size_t j = 0; j < i; ++j) {
      if (outputs[j].path == out.path ||
          common::same_place(outputs[j].path, out.path)) {
        throw common::OutputError(named + " is the " + outputs[j].key + " too");
      }
    }
  }
}

}  // namespace trewint
