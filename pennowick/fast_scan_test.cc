// The block-wise scan against the reference matcher: generated listings of
// every kind of text, read in blocks of many sizes, with every candidate
// filter, SSE2 and AVX2, and the text shifted across the vector lanes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "common/cpu.h"
#include "pennowick/scan.h"
#include "pennowick/testing/reference_matcher.h"
#include "pennowick/testing/search_configs.h"

namespace pennowick {
namespace {

const std::string kListing = "fast_scan_test_listing.txt";

void write(const std::string& bytes) {
  std::ofstream(kListing, std::ios::binary) << bytes;
}

// The listing `text` shifted by `shift` bytes (0 to 32): a line of filler
// before it, so that its lines are numbered from 2.  No keyword holds '#'.
std::string shifted(const std::string& text, size_t shift) {
  return shift == 0 ? text : std::string(shift - 1, '#') + "\n" + text;
}

ScanOptions options(size_t block_size, unsigned threads,
                    CandidateFilter filter = CandidateFilter::kAutomatic) {
  ScanOptions o;
  o.block_size = block_size;
  o.threads = threads;
  o.filter = filter;
  return o;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Pieces of text that exercise the corners: ASCII of both cases and the
// bytes listings are made of, characters whose lower-case forms are special,
// line ends of each kind, and bytes that are not UTF-8.
// clang-format off
const char* const kTextPieces[] = {
    "a", "B", "i", "I", "k", "K", "s", "S", "e", "x", "Y", " ", ".", ",",
    "_", "\\", "0", "7",
    "\xC4\xB0",          // capital I with dot above: "i" + U+0307
    "\xC4\xB1",          // dotless i
    "\xC4\x80",          // A with macron (lead byte of U+0130)
    "\xCC\x87",          // combining dot above
    "\xE2\x84\xAA",      // kelvin sign: "k"
    "\xE2\x80\x93",      // en dash (lead byte of the kelvin sign)
    "\xCE\xA3", "\xCF\x83", "\xCF\x82",  // sigmas
    "\xC3\x9F", "\xE1\xBA\x9E",          // sharp s
    "\xC7\x85",          // title-case dz
    "\xC3\x89", "\xC3\xA9", "\xD0\x96", "\xD0\xB6",
    "\xF0\x90\x90\x80",  // Deseret capital
    "\xF0\x9F\x98\x80",  // emoji
    "\xC2\xA0", "\t",
    "\n", "\n", "\r\n", "\r", "\r",
    "\xFF", "\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF",
    "\xF4\x90\x80\x80", std::string_view("\0", 1).data(),
};
// clang-format on

// Keyword pieces: no line ends and no ill-formed bytes.
// clang-format off
const char* const kKeywordPieces[] = {
    "a", "B", "i", "I", "k", "K", "s", "S", "e", "x", ".", " ", "0",
    "\xC4\xB0", "\xC4\xB1", "\xCC\x87", "\xE2\x84\xAA", "\xCE\xA3",
    "\xCF\x83", "\xCF\x82", "\xC3\x9F", "\xC3\x89", "\xD0\xB6",
    "\xF0\x90\x90\xA8",
};
// clang-format on

class FastScanTest : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(kListing.c_str()); }
};

TEST_F(FastScanTest, AgreesWithReferenceOnGeneratedListings) {
  std::mt19937 rng(7);
  auto pick = [&](const auto& pieces) {
    return std::string(pieces[rng() % std::size(pieces)]);
  };
  const size_t block_sizes[] = {1, 2, 3, 5, 16, 61, 4096, size_t{4} << 20};
  size_t total_hits = 0;
  std::map<std::string, size_t> ran;
  for (int round = 0; round < 120; ++round) {
    // Keyword lists of every size, so that each filter gets its turn:
    // a few keywords, many, ASCII only, and with short ones.
    std::vector<std::string> keywords;
    size_t count = round % 3 == 0 ? 1 + rng() % 3 : 1 + rng() % 24;
    bool ascii_only = round % 4 == 1;
    // Many keywords, none shorter than two or four pieces.
    size_t min_len = round % 5 == 2 ? 2 : round % 5 == 4 ? 4 : 1;
    if (min_len > 1) count = 5 + rng() % 20;
    for (size_t k = 0; k < count; ++k) {
      std::string kw;
      size_t len = min_len + rng() % (round % 2 ? 3 : 7);
      for (size_t i = 0; i < len; ++i) {
        std::string p = pick(kKeywordPieces);
        if (ascii_only && static_cast<unsigned char>(p[0]) >= 0x80) p = "e";
        kw += p;
      }
      keywords.push_back(kw);
    }
    // Text: mostly the letters of the keywords, so that they occur often.
    std::string text;
    size_t pieces = rng() % 400;
    for (size_t i = 0; i < pieces; ++i) {
      if (rng() % 8 == 0) {
        text += keywords[rng() % keywords.size()];
      } else {
        text += pick(kTextPieces);
      }
    }
    int64_t context = static_cast<int64_t>(rng() % 6);
    const size_t shift = static_cast<size_t>(round) % kLaneShifts;
    std::vector<std::string> expected =
        reference_hits(keywords, text, context, shift == 0 ? 1 : 2);
    total_hits += expected.size();
    write(shifted(text, shift));
    for_each_search_config(keywords, ran, [&](const SearchConfig& config) {
      for (size_t b = 0; b < std::size(block_sizes); ++b) {
        // Searched by the calling thread (0, small listing), by one thread,
        // and by three that finish blocks out of order.
        const unsigned threads = static_cast<unsigned>(b % 3 == 2 ? 3 : b % 3);
        SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                     std::to_string(block_sizes[b]) + ", threads " +
                     std::to_string(threads) + ", shift " +
                     std::to_string(shift));
        ASSERT_EQ(find_hits(kListing, keywords, context,
                            options(block_sizes[b], threads, config.filter))
                      .lines(),
                  expected);
      }
    });
  }
  EXPECT_GT(total_hits, 1000u);
  expect_every_config_ran(ran, 20);
}

// Mostly ASCII text and 5 to 40 keywords of three bytes or more, the kind
// the nibble tables are for, with a few characters that are not ASCII and
// a keyword that is not, now and then.
TEST_F(FastScanTest, ManyKeywordFiltersAgreeWithReference) {
  std::mt19937 rng(23);
  const size_t ascii_text = 18;     // kTextPieces[0, 18) are ASCII
  const size_t ascii_keyword = 13;  // kKeywordPieces[0, 13) are ASCII
  size_t total_hits = 0;
  std::map<std::string, size_t> ran;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> keywords(5 + rng() % 36);
    for (std::string& kw : keywords) {
      size_t len = 3 + rng() % 4;
      for (size_t i = 0; i < len; ++i) {
        kw += kKeywordPieces[rng() % (round % 4 == 3 && i == 1
                                          ? std::size(kKeywordPieces)
                                          : ascii_keyword)];
      }
    }
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      if (rng() % 9 == 0) {
        text += keywords[rng() % keywords.size()];
      } else if (rng() % 40 == 0) {
        text += kTextPieces[rng() % std::size(kTextPieces)];
      } else {
        text += rng() % 12 == 0 ? "\n" : kTextPieces[rng() % ascii_text];
      }
    }
    const size_t shift = static_cast<size_t>(round) % kLaneShifts;
    std::vector<std::string> expected =
        reference_hits(keywords, text, 3, shift == 0 ? 1 : 2);
    total_hits += expected.size();
    write(shifted(text, shift));
    for_each_search_config(keywords, ran, [&](const SearchConfig& config) {
      for (size_t block : {size_t{7}, size_t{64}, size_t{4096}}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                     std::to_string(block) + ", shift " +
                     std::to_string(shift));
        ASSERT_EQ(
            find_hits(kListing, keywords, 3, options(block, 2, config.filter))
                .lines(),
            expected);
      }
    });
  }
  EXPECT_GT(total_hits, 2000u);
  expect_every_config_ran(ran, 40);
}

// Hits far apart in a long text of short lines with every kind of line
// end, CR LF pairs falling at every offset around multiples of 4 KiB: hit
// lines numbered from counts kept along the way give the same numbers.
// The long quiet runs between hits are what the filters skip fastest.
TEST_F(FastScanTest, FarApartHitsAreNumberedExactly) {
  std::mt19937 rng(5);
  const char* ends[] = {"\n", "\r\n", "\r", "\r\n", "\r\n"};
  std::string text;
  for (int i = 0; i < 9000; ++i) {
    text += std::string(rng() % 9, 'x');
    if (rng() % 700 == 0) text += "Needle";
    text += ends[rng() % std::size(ends)];
  }
  text += "last needle";
  std::vector<std::string> expected = reference_hits({"needle"}, text, 4);
  EXPECT_GT(expected.size(), 8u);
  write(text);
  for (size_t block : {size_t{1} << 20, size_t{5000}, size_t{4097}}) {
    for (unsigned threads : {1u, 2u}) {
      EXPECT_EQ(
          find_hits(kListing, {"needle"}, 4, options(block, threads)).lines(),
          expected)
          << block << " " << threads;
    }
  }
  std::map<std::string, size_t> ran;
  for_each_search_config({"needle"}, ran, [&](const SearchConfig& config) {
    for (size_t shift = 0; shift < kLaneShifts; ++shift) {
      write(shifted(text, shift));
      EXPECT_EQ(find_hits(kListing, {"needle"}, 4,
                          options(4097, 1 + shift % 2, config.filter))
                    .lines(),
                shift == 0 ? expected : reference_hits({"needle"}, text, 4, 2))
          << "shift " << shift;
    }
  });
  expect_every_config_ran(ran, 1);
}

TEST_F(FastScanTest, Cases) {
  struct Case {
    std::string bytes;
    std::vector<std::string> keywords;
    std::vector<std::string> hits;  // context 2
  };
  const Case cases[] = {
      // CR, ill-formed bytes, LF: one line end, whatever the blocks.
      {"a\r\xFF\xFE\nkey\n", {"key"}, {"Line 2: ...key..."}},
      {"a\r\xE2\x82\nkey", {"key"}, {"Line 2: ...key..."}},
      // A keyword split by ill-formed bytes is found across them.
      {"x ke\xFF\x80y z\n", {"key"}, {"Line 1: ...x key z..."}},
      // Only ASCII keywords, and lines that match only after lower-casing.
      {"\xE2\x84\xAA"
       "EY\nKEY\nk\xC4\xB0"
       "T\n",
       {"key", "ki"},
       {"Line 1: ...\xE2\x84\xAA"
        "EY...",
        "Line 2: ...KEY...",
        "Line 3: ...k\xC4\xB0"
        "T..."}},
      // The keyword first in the list wins over one further left; the
      // window is around its first occurrence.
      {"beta alpha beta\n", {"alpha", "beta"}, {"Line 1: ...a alpha b..."}},
      {"beta alpha beta\n",
       {"zeta", "beta", "alpha"},
       {"Line 1: ...beta a..."}},
      // Positions count code points of the line as read.
      {"\xC3\xA9\xC3\xA9\xC3\xA9 KEY \xC3\xA9\xC3\xA9\n",
       {"key"},
       {"Line 1: ...\xC3\xA9 KEY \xC3\xA9..."}},
      // Final sigma: the lower case of a final capital sigma is U+03C2.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\n",
       {"\xCF\x83", "\xCF\x82"},
       {"Line 1: ...\xCE\x94\xCE\x9F\xCE\xA3..."}},
      // Blank lines and lone CRs count; a last line without a line end.
      {"\n\r\r\n\rx key", {"KEY"}, {"Line 5: ...x key..."}},
      {"key", {"k", "key"}, {"Line 1: ...key..."}},
      // Many keywords: one that starts first but is found by bytes further
      // in, overlapped by another that comes later in the list.
      {"zz abcdeyz zz\n",
       {"abcdeyz", "bc", "qq", "ww", "vv", "xx"},
       {"Line 1: ...z abcdeyz z..."}},
      {"zz abcdeyz zz\n",
       {"bc", "abcdeyz", "qq", "ww", "vv", "xx"},
       {"Line 1: ...abcde..."}},
      {"", {"a"}, {}},
  };
  std::map<std::string, size_t> ran;
  for (const Case& c : cases) {
    EXPECT_EQ(reference_hits(c.keywords, c.bytes, 2), c.hits) << c.bytes;
    write(c.bytes);
    for (size_t block = 1; block <= 9; ++block) {
      for (unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(c.bytes + " block " + std::to_string(block) + " threads " +
                     std::to_string(threads));
        EXPECT_EQ(
            find_hits(kListing, c.keywords, 2, options(block, threads)).lines(),
            c.hits);
      }
    }
    // Every filter, at every lane, with blocks and threads taking turns;
    // after the filler line, the hits are numbered from 2.
    const std::vector<std::string> after_filler =
        reference_hits(c.keywords, c.bytes, 2, 2);
    for_each_search_config(c.keywords, ran, [&](const SearchConfig& config) {
      for (size_t shift = 0; shift < kLaneShifts; ++shift) {
        write(shifted(c.bytes, shift));
        const size_t block = 1 + shift % 9;
        const unsigned threads =
            static_cast<unsigned>(shift % 3 == 2 ? 3 : shift % 3);
        SCOPED_TRACE(c.bytes + " shift " + std::to_string(shift));
        EXPECT_EQ(find_hits(kListing, c.keywords, 2,
                            options(block, threads, config.filter))
                      .lines(),
                  shift == 0 ? c.hits : after_filler);
      }
    });
  }
  expect_every_config_ran(ran, 3);
}

// Long lines well past the block size, and a listing of realistic records
// with many keywords (the prefix-table filter).
TEST_F(FastScanTest, LongLinesAndManyKeywords) {
  std::vector<std::string> lines;
  std::mt19937 rng(11);
  const char* names[] = {"Smith",
                         "M\xC3\xBCller",
                         "Okafor",
                         "STRA\xC3\x9F"
                         "E",
                         "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
                         "Lindqvist",
                         "x"};
  for (int i = 0; i < 300; ++i) {
    std::string line = std::to_string(i) + ",5,True,.\\Users\\";
    size_t parts = rng() % 40;
    for (size_t j = 0; j < parts; ++j) {
      line += names[rng() % std::size(names)];
      line += rng() % 2 ? "_report.docx," : " ";
    }
    lines.push_back(line);
  }
  lines.push_back(std::string(70000, 'q') + "smith");
  std::vector<std::string> keywords = {"lindqvist",
                                       "stra\xC3\x9F"
                                       "e",
                                       "okafor_report",
                                       "SMITH",
                                       "\xD0\xBF\xD0\xB5\xD1\x82\xD1\x80",
                                       "m\xC3\xBCller ",
                                       ".docx,x",
                                       "xyzzy"};
  std::string text = join(lines);
  write(text);
  std::vector<std::string> expected = reference_hits(keywords, text, 30);
  EXPECT_GT(expected.size(), 200u);
  for (size_t block : {size_t{7}, size_t{1000}, size_t{65536}}) {
    common::set_use_avx2(block != 1000);
    EXPECT_EQ(find_hits(kListing, keywords, 30, options(block, 2)).lines(),
              expected)
        << block;
  }
  common::set_use_avx2(true);
}

}  // namespace
}  // namespace pennowick
