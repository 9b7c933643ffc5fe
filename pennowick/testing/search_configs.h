// Every way the keyword search can run, for tests that check each of them
// on the same inputs: each candidate filter, forced, with SSE2 and with
// AVX2.  A filter that cannot serve a keyword list must say so; the tests
// count what each configuration ran, so that none loses its coverage
// unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/text.h"
#include "common/unicode.h"
#include "pennowick/keyword_search.h"

namespace pennowick {

struct SearchConfig {
  CandidateFilter filter;
  bool avx2;

  std::string name() const {
    return std::string(filter_name(filter)) + (avx2 ? " / AVX2" : " / SSE2");
  }
};

inline const std::vector<SearchConfig>& all_search_configs() {
  static const std::vector<SearchConfig> configs = {
      {CandidateFilter::kBytePairs, false},
      {CandidateFilter::kBytePairs, true},
      {CandidateFilter::kHashedWindows, false},
      {CandidateFilter::kHashedWindows, true},
      {CandidateFilter::kNibbleTables, false},
      {CandidateFilter::kNibbleTables, true},
      {CandidateFilter::kPrefixHashes, false},
      {CandidateFilter::kPrefixHashes, true},
  };
  return configs;
}

// True when the processor has AVX2 (whatever the tests have turned off).
inline bool processor_has_avx2() {
  bool was = common::use_avx2();
  common::set_use_avx2(true);
  bool has = common::use_avx2();
  common::set_use_avx2(was);
  return has;
}

// Turns AVX2 on or off for a scope, and back on at its end.
class UseAvx2 {
 public:
  explicit UseAvx2(bool on) { common::set_use_avx2(on); }
  ~UseAvx2() { common::set_use_avx2(true); }
};

// Whether `config` should serve `keywords`: every filter but the nibble
// tables serves any list; those need AVX2 and keywords whose lower-case
// forms are three bytes or longer.
inline bool should_serve(const SearchConfig& config,
                         const std::vector<std::string>& keywords) {
  if (config.filter != CandidateFilter::kNibbleTables) return true;
  if (!config.avx2 || !processor_has_avx2()) return false;
  for (const std::string& k : keywords) {
    std::string lower =
        common::encode_utf8(common::to_lower(common::decode_utf8(k)));
    if (!lower.empty() && lower.size() < 3) return false;
  }
  return true;
}

// Runs body(config) with AVX2 set as the configuration says, for every
// configuration that serves `keywords`; checks that the others refuse them
// (and that only those refuse), and counts the runs in `ran`.
template <typename Body>
void for_each_search_config(const std::vector<std::string>& keywords,
                            std::map<std::string, size_t>& ran,
                            const Body& body) {
  for (const SearchConfig& config : all_search_configs()) {
    SCOPED_TRACE(config.name());
    UseAvx2 avx2(config.avx2);
    const bool serves = should_serve(config, keywords);
    ASSERT_EQ(KeywordSearch::can_serve(config.filter, keywords), serves);
    if (!serves) {
      EXPECT_THROW(KeywordSearch(keywords, config.filter),
                   std::invalid_argument);
      continue;
    }
    ++ran[config.name()];
    body(config);
  }
}

// Checks that every configuration that can run on this processor ran at
// least `least` times.
inline void expect_every_config_ran(const std::map<std::string, size_t>& ran,
                                    size_t least) {
  for (const SearchConfig& config : all_search_configs()) {
    if (config.filter == CandidateFilter::kNibbleTables &&
        !(config.avx2 && processor_has_avx2())) {
      continue;
    }
    auto it = ran.find(config.name());
    EXPECT_GE(it == ran.end() ? 0 : it->second, least) << config.name();
  }
}

// The byte offsets a haystack is shifted by, to fall at every lane of a
// 16- and a 32-byte vector.
inline constexpr size_t kLaneShifts = 33;

}  // namespace pennowick
