#include "tarrabel/acquisition.h"

#include "common/codepage.h"
#include "common/errors.h"
#include "common/platform.h"
#include "tarrabel/copy_check.h"
#include "tarrabel/process.h"

namespace tarrabel {

void create_output_dir(const CopySettings& settings) {
  try {
    common::create_directories(settings.output_dir);
  } catch (const common::OutputError& e) {
    throw common::OutputError(std::string("output_dir: ") + e.what());
  }
}

std::vector<std::string> build_command(const CopySettings& settings) {
  return {settings.rawcopy_exe, "/FileNamePath:" + settings.file_name_path,
          "/OutputPath:" + settings.output_dir,
          "/OutputName:" + settings.output_name};
}

namespace {

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

void run_rawcopy(const CopySettings& settings, RunLog& log) {
  const std::vector<std::string> command = build_command(settings);
  log.info("Running RawCopy: " + join(command));
  ProcessResult result;
  try {
    result = run_process(command);
  } catch (const ProcessError& e) {
    log.error(std::string("Exception while running RawCopy: ") + e.what());
    common::print_line(std::string("Error running RawCopy: ") + e.what() +
                       ". See log file: " + settings.log_file);
    return;
  }
  log.info("Return code: " + std::to_string(result.exit_status));
  // The log writes every kind of line break in the output as its own.
  if (!result.standard_output.empty()) {
    log.info("STDOUT:\n" +
             common::decode_system_output(result.standard_output));
  }
  if (!result.standard_error.empty()) {
    log.error("STDERR:\n" +
              common::decode_system_output(result.standard_error));
  }
  // A tool that says it succeeded has succeeded only if its copy is there.
  if (result.exit_status == 0 && verify_copy(settings, log)) {
    common::print_line("RawCopy completed successfully. Output saved to " +
                       settings.output_dir + "\\" + settings.output_name);
  } else {
    common::print_line("RawCopy failed. See log file: " + settings.log_file);
  }
}

}  // namespace tarrabel
