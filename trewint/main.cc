// trewint: reads the raw MFT that tarrabel copied and writes the CSV listing
// of its records that pennowick scans.  Settings come from trewint.ini in
// the current folder; no arguments are read.
#include <string>

#include "common/cpu.h"
#include "common/platform.h"
#include "common/program.h"
#include "trewint/list_mft.h"
#include "trewint/mft_file.h"
#include "trewint/settings.h"

namespace {

int run() {
  const trewint::ListSettings settings = trewint::load_config();
  if (!common::path_exists(settings.mft_file)) {
    common::print_line("MFT file not found: " + settings.mft_file);
    return 0;
  }
  trewint::FileSource source(settings.mft_file);
  const trewint::MftLayout layout = trewint::check_mft(source, settings.mft_file);
  common::OutputFile listing(settings.listing_file);
  const trewint::ListingCounts counts = trewint::write_listing(
      source, layout, common::line_end(), common::worker_threads(),
      [&](std::string_view text) { listing.write(text); });
  listing.close();
  common::print_line("Read " + std::to_string(counts.slots) +
                     " MFT records, " + std::to_string(counts.damaged) +
                     " damaged.");
  common::print_line("Listing of " + std::to_string(counts.rows) +
                     " rows written to " + settings.listing_file);
  return 0;
}

}  // namespace

int main() { return common::run_program("trewint", run); }
