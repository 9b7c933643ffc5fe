// pennowick: scans a text listing of a volume's Master File Table for
// keywords and writes the hits file and an HTML review page.  Settings come
// from pennowick.ini in the current folder; no arguments are read.
#include <string>
#include <utility>

#include "common/platform.h"
#include "common/program.h"
#include "pennowick/keywords.h"
#include "pennowick/report.h"
#include "pennowick/scan.h"
#include "pennowick/settings.h"

namespace {

int run() {
  pennowick::ScanSettings settings = pennowick::load_config();
  if (!common::path_exists(settings.mft_file)) {
    common::print_line("MFT file not found: " + settings.mft_file);
    return 0;
  }
  if (!common::path_exists(settings.keywords_file)) {
    common::print_line("Keywords file not found: " + settings.keywords_file);
    return 0;
  }
  std::vector<std::string> keywords =
      pennowick::load_keywords(settings.keywords_file);
  common::print_line("Loaded " + std::to_string(keywords.size()) +
                     " keywords.");
  pennowick::HitList hits = pennowick::search_mft(
      settings.mft_file, keywords, settings.hits_file, settings.context);
  common::print_line("Found " + std::to_string(hits.size()) +
                     " hits. Results written to " + settings.hits_file);
  pennowick::ReviewAids aids{std::move(keywords),
                             pennowick::read_listing_head(settings.mft_file)};
  pennowick::generate_html(hits, settings.html_file, aids);
  common::print_line("HTML report generated: " + settings.html_file);
  return 0;
}

}  // namespace

int main() { return common::run_program("pennowick", run); }
