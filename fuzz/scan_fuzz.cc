// The scan against the reference matcher of the tests, on the same input.
// The input is: one byte for the context, the keywords file up to the first
// NUL byte, and the listing after it (which may hold further NULs).
//
// Built with SCAN_FUZZ_BLOCK_BOUNDARY (scan_blocks_fuzz.cc), the listing is
// preceded by one long line that makes the file two blocks long or more
// (pennowick::kBlockSize), so that it is searched by threads and the
// boundary between the first two blocks falls inside the fuzzed part; that
// costs some milliseconds an input, so it is a target of its own.  The
// listing is written to a file and scanned with search_mft; the hit lines
// it returns and writes must be those of reference_hits, which decodes the
// whole listing lossily, splits it into lines and tries the keywords in
// order with a naive search of each lower-cased line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "pennowick/keywords.h"
#include "pennowick/scan.h"
#include "pennowick/testing/reference_matcher.h"

namespace {

constexpr size_t kMaxKeywords = 32;

std::vector<std::string> oracle_keywords(const std::string& text) {
  std::vector<std::string> keywords;
  std::string line;
  auto flush = [&] {
    std::u32string wide = common::decode_utf8(line);
    std::u32string_view t = common::trim(std::u32string_view(wide));
    if (!t.empty()) keywords.push_back(common::encode_utf8(t));
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      flush();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  flush();
  return keywords;
}

std::string scratch_path(const char* what) {
  return (std::filesystem::temp_directory_path() /
          ("scan_fuzz_" + std::to_string(getpid()) + "_" + what))
      .string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // 0..127 code points of context, and now and then a negative one.
  int64_t context = data[0] & 0x7F;
  if (data[0] & 0x80) context = -context - 1;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t nul = rest.find('\0');
  if (nul == std::string::npos) return 0;
  std::string keywords_text = rest.substr(0, nul);
  std::string listing = rest.substr(nul + 1);
  // The long first line is all U+0001; its hit is worked out here, as
  // decoding and lower-casing two blocks for every input would slow the run
  // to a crawl: the first keyword made of U+0001 alone, if any, matches at
  // its start.
  size_t pad = 0;
#ifdef SCAN_FUZZ_BLOCK_BOUNDARY
  pad =
      2 * pennowick::kBlockSize - 1 - std::min<size_t>(listing.size() / 2, 64);
#endif

  // The keywords file must be UTF-8; the loader refuses anything else.
  std::vector<std::string> keywords;
  try {
    keywords = pennowick::parse_keywords(keywords_text, "keywords");
    FUZZ_CHECK(common::is_valid_utf8(keywords_text), "accepted bad UTF-8");
  } catch (const common::InputError&) {
    FUZZ_CHECK(!common::is_valid_utf8(keywords_text), "refused UTF-8");
    return 0;
  }
  FUZZ_CHECK(keywords == oracle_keywords(keywords_text), "keyword list");
  if (keywords.size() > kMaxKeywords) keywords.resize(kMaxKeywords);

  static const std::string listing_path = scratch_path("listing");
  static const std::string hits_path = scratch_path("hits");
  static const struct Cleanup {
    ~Cleanup() {
      std::remove(listing_path.c_str());
      std::remove(hits_path.c_str());
    }
  } cleanup;
  {
    std::ofstream out(listing_path, std::ios::binary | std::ios::trunc);
    if (pad > 0) {
      const std::string line = std::string(pad, '\x01') + "\n";
      out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    out.write(listing.data(), static_cast<std::streamsize>(listing.size()));
  }
  std::vector<std::string> hits =
      pennowick::search_mft(listing_path, keywords, hits_path, context).lines();
  std::vector<std::string> expected;
  if (pad > 0) {
    for (const std::string& k : keywords) {
      if (k.find_first_not_of('\x01') != std::string::npos) continue;
      if (k.size() > pad) continue;
      const size_t c = context < 0 ? 0 : static_cast<size_t>(context);
      expected.push_back("Line 1: ..." +
                         std::string(std::min(k.size() + c, pad), '\x01') +
                         "...");
      break;
    }
  }
  for (std::string& hit :
       pennowick::reference_hits(keywords, listing, context, pad > 0 ? 2 : 1)) {
    expected.push_back(std::move(hit));
  }
  FUZZ_CHECK(hits.size() == expected.size(),
             std::to_string(hits.size()) + " hits, expected " +
                 std::to_string(expected.size()));
  for (size_t i = 0; i < hits.size(); ++i) {
    FUZZ_CHECK(hits[i] == expected[i],
               fuzz_escape(hits[i]) + " vs " + fuzz_escape(expected[i]));
  }
  std::string file;
  for (const std::string& hit : expected) {
    file += hit;
    file += common::line_end();
  }
  FUZZ_CHECK(common::read_file(hits_path) == file, "hits file");
  return 0;
}
