// The scan against the reference matcher of the tests, on the same input.
// The input is: one byte for the context, the keywords file up to the first
// NUL byte, and the listing after it (which may hold further NULs).
//
// The listing is scanned in memory (find_hits_in_memory), as one block
// read by the calling thread.  Built with SCAN_FUZZ_BLOCK_BOUNDARY
// (scan_blocks_fuzz.cc), it is cut instead into blocks of a few bytes,
// their number set by the input, searched by three threads, so that block
// boundaries fall all through the fuzzed part.  The hit lines must be
// those of reference_hits, which decodes the whole listing lossily, splits
// it into lines and tries the keywords in order with a naive search of each
// lower-cased line; their text that of the hits file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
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
  pennowick::ScanOptions options;
  options.threads = 1;
  options.block_size = listing.size() + 1;
#ifdef SCAN_FUZZ_BLOCK_BOUNDARY
  // Blocks of 1 to 32 bytes, from the context byte's other bits.
  options.threads = 3;
  options.block_size = 1 + (data[0] * 7 % 32);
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

  const pennowick::HitList found =
      pennowick::find_hits_in_memory(listing, keywords, context, options);
  std::vector<std::string> hits = found.lines();
  std::vector<std::string> expected =
      pennowick::reference_hits(keywords, listing, context, 1);
  FUZZ_CHECK(hits.size() == expected.size(),
             std::to_string(hits.size()) + " hits, expected " +
                 std::to_string(expected.size()));
  for (size_t i = 0; i < hits.size(); ++i) {
    FUZZ_CHECK(hits[i] == expected[i],
               fuzz_escape(hits[i]) + " vs " + fuzz_escape(expected[i]));
  }
  std::string text, file;
  for (const pennowick::KeptPiece& piece : found.pieces()) text += piece.text;
  for (const std::string& hit : expected) {
    file += hit;
    file += common::line_end();
  }
  FUZZ_CHECK(text == file, "hits file text");
  return 0;
}
