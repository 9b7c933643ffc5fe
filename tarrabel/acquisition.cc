#include "tarrabel/acquisition.h"

#include <exception>

#include "common/codepage.h"
#include "common/errors.h"
#include "common/platform.h"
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

std::string captured_text(std::string_view bytes) {
  const std::string text = common::decode_system_output(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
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
  std::string error;
  try {
    ProcessResult result = run_process(command);
    log.info("Return code: " + std::to_string(result.exit_status));
    if (!result.standard_output.empty()) {
      log.info("STDOUT:\n" + captured_text(result.standard_output));
    }
    if (!result.standard_error.empty()) {
      log.error("STDERR:\n" + captured_text(result.standard_error));
    }
    if (result.exit_status == 0) {
      common::print_line("RawCopy completed successfully. Output saved to " +
                         settings.output_dir + "\\" + settings.output_name);
    } else {
      common::print_line("RawCopy failed. See log file: " + settings.log_file);
    }
    return;
  } catch (const std::exception& e) {
    error = e.what();
  }
  log.error("Exception while running RawCopy: " + error);
  common::print_line("Error running RawCopy: " + error +
                     ". See log file: " + settings.log_file);
}

}  // namespace tarrabel
