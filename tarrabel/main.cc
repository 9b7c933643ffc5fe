// tarrabel: copies a volume's Master File Table (or any file) by running a
// RawCopy tool with the locations from tarrabel.ini in the current folder,
// records the run in a log and prints the outcome.  No arguments are read.
#include <string>

#include "common/program.h"
#include "common/version.h"
#include "tarrabel/acquisition.h"
#include "tarrabel/run_log.h"
#include "tarrabel/settings.h"

namespace {

int run() {
  const tarrabel::CopySettings settings = tarrabel::load_config();
  tarrabel::create_output_dir(settings);
  tarrabel::RunLog log(settings.log_file);
  log.info(std::string("tarrabel ") + common::kVersion);
  tarrabel::run_rawcopy(settings, log);
  return 0;
}

}  // namespace

int main() { return common::run_program("tarrabel", run); }
