#include "pennowick/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pennowick {
namespace {

TEST(ReportTest, EscapesMarkup) {
  EXPECT_EQ(escape_html("<b>&\"'x"), "&lt;b&gt;&amp;&quot;&#x27;x");
  EXPECT_EQ(escape_html("plain \xC3\xA9"), "plain \xC3\xA9");
}

TEST(ReportTest, RowsInHitOrderWithEscapedHitLines) {
  std::string page = build_html(
      HitList({"Line 7: ...a<b>&c...", "Line 2: ...x..."}, "\n"), "\r\n");
  EXPECT_NE(page.find("<span id=\"hitCount\">2</span>"), std::string::npos);
  const char* row1 =
      "    <tr>\r\n      <td>1</td>\r\n"
      "      <td class=\"snippet\" contenteditable=\"true\">"
      "Line 7: ...a&lt;b&gt;&amp;c...</td>\r\n"
      "      <td contenteditable=\"true\"></td>\r\n"
      "      <td contenteditable=\"true\"></td>\r\n    </tr>\r\n";
  size_t at = page.find(row1);
  ASSERT_NE(at, std::string::npos) << page;
  EXPECT_LT(at, page.find("<td>2</td>"));
  // Every line ends with the line end given, the last one included, and no
  // bare LF is left over.
  EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n");
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      ASSERT_EQ(page[i - 1], '\r') << i;
    }
  }
}

TEST(ReportTest, EmptyReportHasHeaderRowOnly) {
  std::string page = build_html(HitList("\n"), "\n");
  EXPECT_NE(page.find("<span id=\"hitCount\">0</span>"), std::string::npos);
  EXPECT_EQ(page.find("<td"), std::string::npos);
  EXPECT_NE(page.find("      <th>#</th>\n      <th>Snippet</th>\n"
                      "      <th>Produce to Client</th>\n      <th>Notes</th>"),
            std::string::npos);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n", 0), 0u);
  EXPECT_NE(page.find("  </table>\n\n<script>"), std::string::npos);
  EXPECT_NE(page.find("</script>\n\n</body>\n</html>\n"), std::string::npos);
}

// Rows built by several threads, each from its share of the pieces, are
// numbered and ordered as when one thread builds them all.
TEST(ReportTest, SharesOfRowsJoinInOrder) {
  HitList hits("\r\n");
  std::vector<std::string> lines;
  for (size_t p = 0; p < 7; ++p) {
    HitList::Piece piece;
    for (size_t k = 0; k < p % 3 + 1; ++k) {  // pieces of 1 to 3 hit lines
      std::string line = "Line " + std::to_string(lines.size() * 5) + ": ...<" +
                         std::string(p * 7 + k, 'x') + ">...";
      piece.starts.push_back(piece.text.size());
      piece.text += line + "\r\n";
      lines.push_back(line);
    }
    hits.append(std::move(piece));
  }
  ASSERT_EQ(hits.size(), lines.size());
  ASSERT_EQ(hits.lines(), lines);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(hits[i], lines[i]) << i;

  const std::string one = build_html(hits, "\n", 1);
  EXPECT_EQ(one, build_html(HitList(lines, "\n"), "\n", 1));
  // Runs of one piece each, of a few, and of all.
  for (size_t chunk : {size_t{1}, size_t{100}, kPageChunkBytes}) {
    for (unsigned threads : {1u, 2u, 3u, 7u, 8u}) {
      EXPECT_EQ(build_html(hits, "\n", threads, chunk), one)
          << threads << " " << chunk;
    }
  }
  std::string last = "      <td>" + std::to_string(lines.size()) + "</td>";
  EXPECT_NE(one.find(last), std::string::npos);
  EXPECT_NE(one.find("&lt;" + std::string(42, 'x') + "&gt;"),
            std::string::npos);
}

// The rows go in table bodies of 100 rows, the header counted in the first,
// so that every body starts on an odd row; a body break comes only between
// two rows, and shares built by several threads break where one thread
// would.
TEST(ReportTest, RowsInBodiesOfAHundred) {
  const std::string kBreak = "    </tr>\n  </tbody>\n  <tbody>\n    <tr>\n";
  struct Case {
    size_t hits;
    std::vector<size_t> breaks_after;  // hit numbers
  };
  const Case cases[] = {
      {0, {}},     {1, {}},          {99, {}},         {100, {99}},
      {199, {99}}, {200, {99, 199}}, {250, {99, 199}},
  };
  for (const Case& c : cases) {
    // Pieces of 1 to 37 hit lines, for shares of different sizes.
    HitList hits("\n");
    for (size_t n = 0, p = 0; n < c.hits; ++p) {
      HitList::Piece piece;
      for (size_t k = 0; k <= p % 37 && n < c.hits; ++k, ++n) {
        piece.starts.push_back(piece.text.size());
        piece.text += "Line " + std::to_string(n) + "\n";
      }
      hits.append(std::move(piece));
    }
    ASSERT_EQ(hits.size(), c.hits);
    const std::string page = build_html(hits, "\n", 1);
    std::vector<size_t> breaks_after;
    for (size_t at = page.find(kBreak); at != std::string::npos;
         at = page.find(kBreak, at + 1)) {
      const size_t cell = page.rfind("      <td>", at);
      breaks_after.push_back(std::stoul(page.substr(cell + 10)));
    }
    EXPECT_EQ(breaks_after, c.breaks_after) << c.hits;
    EXPECT_EQ(page.find("<tbody>\n  </table>"), std::string::npos) << c.hits;
    for (size_t chunk : {size_t{1}, size_t{300}, kPageChunkBytes}) {
      for (unsigned threads : {1u, 2u, 3u, 8u}) {
        EXPECT_EQ(build_html(hits, "\n", threads, chunk), page)
            << c.hits << " " << threads << " " << chunk;
      }
    }
  }
}

// The page goes out as it is built: in parts of about the run size, never
// whole, and in order whatever the threads.
TEST(ReportTest, PageWrittenInPartsOfARun) {
  HitList hits("\n");
  for (size_t p = 0; p < 40; ++p) {
    HitList::Piece piece;
    for (size_t k = 0; k < 25; ++k) {
      piece.starts.push_back(piece.text.size());
      piece.text += "Line " + std::to_string(p * 25 + k) + ": ..." +
                    std::string(60, static_cast<char>('a' + p % 26)) + "...\n";
    }
    hits.append(std::move(piece));
  }
  const size_t piece_bytes = hits.pieces()[0].text.size();
  const std::string whole = build_html(hits, "\n", 1, 1);
  for (unsigned threads : {1u, 2u, 4u}) {
    std::string page;
    size_t largest = 0, parts = 0;
    write_html(
        hits, "\n",
        [&](std::string_view part) {
          page += part;
          largest = std::max(largest, part.size());
          ++parts;
        },
        threads, 3 * piece_bytes);
    EXPECT_EQ(page, whole) << threads;
    // Head, 14 runs of up to 3 pieces, tail.
    EXPECT_EQ(parts, 16u) << threads;
    EXPECT_LT(largest, whole.size() / 8) << threads;
  }
}

// A long keywords file's terms go out in parts of about a run too, never
// all in one: the page is the same.
TEST(ReportTest, LongTermListWrittenInParts) {
  ReviewAids aids;
  for (int i = 0; i < 5000; ++i) {
    aids.keywords.push_back("name<" + std::to_string(i % 4000) + ">&");
  }
  const HitList hits({"Line 1: ...name<7>&..."}, "\n");
  const std::string whole = build_html(hits, "\n", 1, SIZE_MAX, aids);
  const std::string term = "class=\"term\"";
  auto count_terms = [&](std::string_view text) {
    size_t count = 0;
    for (size_t at = text.find(term); at != std::string_view::npos;
         at = text.find(term, at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_EQ(count_terms(whole), 4000u);
  for (size_t part : {size_t{1}, size_t{1000}, kPageChunkBytes}) {
    std::string page;
    size_t most = 0;  // terms in one part
    write_html(
        hits, "\n",
        [&](std::string_view text) {
          page += text;
          most = std::max(most, count_terms(text));
        },
        1, part, aids);
    EXPECT_EQ(page, whole) << part;
    EXPECT_LE(most, std::max<size_t>(1, part / 40)) << part;
  }
}

// What the writer throws (a full disk) stops every thread and comes out of
// write_html; nothing is written after it.
TEST(ReportTest, WriteErrorStopsThePage) {
  HitList hits("\n");
  for (size_t p = 0; p < 50; ++p) {
    HitList::Piece piece;
    piece.starts.push_back(0);
    piece.text = "Line " + std::to_string(p) + ": ...x...\n";
    hits.append(std::move(piece));
  }
  for (unsigned threads : {1u, 2u, 3u}) {
    for (size_t fail_at : {size_t{0}, size_t{1}, size_t{20}, size_t{51}}) {
      size_t calls = 0;
      EXPECT_THROW(write_html(
                       hits, "\n",
                       [&](std::string_view) {
                         if (calls++ == fail_at) {
                           throw std::runtime_error("disk full");
                         }
                       },
                       threads, 1),
                   std::runtime_error)
          << threads << " " << fail_at;
      EXPECT_EQ(calls, fail_at + 1) << threads << " " << fail_at;
    }
  }
}

// The terms go above the table once each, in the keywords file's order and
// case, escaped; the listing's first line too, escaped.  The table and the
// elements the page's script reads are where they were.
TEST(ReportTest, TermsAndListingHeadAboveTheTable) {
  ReviewAids aids{{"secret", "<b>&\"x'", "Secret", "secret", "Pr\xC3\xBC"},
                  "entry,name,<path> & \"size\""};
  const std::string page = build_html(HitList({"Line 2: ...secret..."}, "\n"),
                                      "\n", 1, kPageChunkBytes, aids);
  std::vector<std::string> terms;
  const std::string open =
      "<button type=\"button\" class=\"term\" data-term=\"";
  for (size_t at = page.find(open); at != std::string::npos;
       at = page.find(open, at + 1)) {
    size_t from = at + open.size();
    terms.push_back(page.substr(from, page.find('"', from) - from));
  }
  EXPECT_EQ(terms,
            (std::vector<std::string>{"secret", "&lt;b&gt;&amp;&quot;x&#x27;",
                                      "Secret", "Pr\xC3\xBC"}));
  EXPECT_NE(page.find("<div id=\"listingHead\" title=\"First line of the "
                      "listing\">entry,name,&lt;path&gt; &amp; "
                      "&quot;size&quot;</div>"),
            std::string::npos);
  const size_t table = page.find("  <table id=\"hitsTable\">\n");
  ASSERT_NE(table, std::string::npos);
  for (const char* id :
       {"id=\"termSummary\"", "id=\"listingHead\"", "id=\"filterText\"",
        "id=\"continueFile\"", "id=\"importFile\"", "id=\"markedCount\""}) {
    EXPECT_LT(page.find(id), table) << id;
  }
  EXPECT_NE(page.find("<p>Total hits: <span id=\"hitCount\">1</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<span id=\"shownCount\">Showing 1 of 1</span>"),
            std::string::npos);
  // Without aids: no term, an empty first line.
  const std::string bare = build_html(HitList("\n"), "\n");
  EXPECT_EQ(bare.find(open), std::string::npos);
  EXPECT_NE(bare.find("listing\"></div>"), std::string::npos);
}

TEST(ReportTest, ListingHeadIsTheFirstLine) {
  const std::string path = "report_test_listing.csv";
  struct Case {
    std::string bytes;
    std::string head;
  };
  const Case cases[] = {
      {"entry,name\n1,a\n", "entry,name"},
      {"entry,name\r\n1,a\r\n", "entry,name"},
      {"entry,name\r1,a", "entry,name"},
      {"only line", "only line"},
      {"", ""},
      {"\n1,a\n", ""},
      // Bytes that are not UTF-8 are dropped; so is a sequence cut at the
      // end of what is read.
      {"na\xFFme,\xC3\xBC\n", "name,\xC3\xBC"},
      {std::string(kListingHeadBytes - 1, 'a') + "\xC3\xBC",
       std::string(kListingHeadBytes - 1, 'a')},
      {std::string(kListingHeadBytes + 10, 'b') + "\n",
       std::string(kListingHeadBytes, 'b')},
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(read_listing_head(path), c.head) << c.bytes.substr(0, 40);
  }
  std::remove(path.c_str());
  // No file, or a folder: no first line, and no error.
  EXPECT_EQ(read_listing_head(path), "");
  EXPECT_EQ(read_listing_head("."), "");
}

}  // namespace
}  // namespace pennowick
