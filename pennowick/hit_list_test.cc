#include "pennowick/hit_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace pennowick {
namespace {

TEST(HitListTest, HitLineWindows) {
  struct Case {
    std::string line;
    Match match;
    int64_t context;
    std::string expected;
  };
  std::string long_line;
  for (int i = 0; i < 300; ++i) long_line += static_cast<char>('a' + i % 26);
  const Case cases[] = {
      {"abc KEY def", {0, 4, 7}, 0, "Line 9: ...KEY..."},
      {"abc KEY def", {0, 4, 7}, 2, "Line 9: ...c KEY d..."},
      // The window is trimmed at both ends only.
      {"abc  KEY  def", {0, 5, 8}, 2, "Line 9: ...KEY..."},
      {"ab  KEY  d", {0, 4, 7}, 3, "Line 9: ...b  KEY  d..."},
      // Clipped at the ends of the line, the dots stay.
      {"KEY", {0, 0, 3}, 100, "Line 9: ...KEY..."},
      {"x KEY", {0, 2, 5}, INT64_MAX, "Line 9: ...x KEY..."},
      {"x KEY", {0, 2, 5}, -3, "Line 9: ...KEY..."},
      // 300 characters, a keyword of 4 at 150, context 100: positions 50 to
      // 253.
      {long_line,
       {0, 150, 154},
       100,
       "Line 9: ..." + long_line.substr(50, 204) + "..."},
      // Positions count code points, not bytes.
      {"\xC3\xA9\xC3\xA9 KEY \xC3\xA9\xC3\xA9",
       {0, 3, 6},
       2,
       "Line 9: ...\xC3\xA9 KEY \xC3\xA9..."},
      {"\xF0\x9F\x98\x80KEY\xF0\x9F\x98\x80",
       {0, 1, 4},
       1,
       "Line 9: ...\xF0\x9F\x98\x80KEY\xF0\x9F\x98\x80..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HitList::Piece piece;
    piece.add(9, c.line, c.match, c.context, "");
    ASSERT_EQ(piece.size(), 1u);
    EXPECT_EQ(piece.text, c.expected);
  }
}

// The text of the hits file: each hit line and the list's line end; lines
// are found by number across pieces.
TEST(HitListTest, TextAndLinesAcrossPieces) {
  for (std::string eol : {"\n", "\r\n"}) {
    HitList hits(eol);
    HitList::Piece first, empty, second;
    first.add(1, "a key", {0, 2, 5}, 1, eol);
    first.add(18446744073709551615u, "key", {0, 0, 3}, 0, eol);
    second.add(40, "KEY b", {0, 0, 3}, 9, eol);
    EXPECT_EQ(first.text, "Line 1: ...key..." + eol +
                              "Line 18446744073709551615: ...key..." + eol);
    hits.append(std::move(first));
    hits.append(std::move(empty));
    hits.append(std::move(second));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits.pieces().size(), 2u);
    EXPECT_EQ(hits[0], "Line 1: ...key...");
    EXPECT_EQ(hits[2], "Line 40: ...KEY b...");
    EXPECT_EQ(hits.lines(), HitList(hits.lines(), eol).lines());
  }
}

// Kept pieces read back as built, and stay so while more are kept: pieces
// of odd sizes (offsets after text of any length), a piece larger than a
// region, and pieces that no longer fit in the region begun.
TEST(HitListTest, KeptPiecesStayAsBuilt) {
  const size_t mib = size_t{1} << 20;
  // Hit lines of each piece, and the length of each.
  const std::vector<std::vector<size_t>> shapes = {
      {1},       {3, 1},    {10 * mib}, {5},          {7 * mib, 7},
      {2 * mib}, {1, 2, 3}, {6 * mib},  {3 * mib, 1}, {2},
  };
  std::vector<HitList::Piece> built;
  for (size_t p = 0; p < shapes.size(); ++p) {
    HitList::Piece piece;
    for (size_t k = 0; k < shapes[p].size(); ++k) {
      piece.starts.push_back(piece.text.size());
      piece.text += std::string(shapes[p][k], static_cast<char>('a' + p + k));
      piece.text += "\n";
    }
    built.push_back(std::move(piece));
  }
  PieceMemory memory;
  std::vector<KeptPiece> kept;
  for (const HitList::Piece& piece : built) {
    kept.push_back(memory.keep(piece));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(kept.back().starts) % alignof(size_t),
              0u);
  }
  HitList hits("\n");
  hits.take(std::move(memory));
  for (const KeptPiece& piece : kept) hits.append(piece);
  size_t i = 0;
  for (size_t p = 0; p < built.size(); ++p) {
    SCOPED_TRACE(p);
    ASSERT_EQ(kept[p].size(), built[p].size());
    EXPECT_TRUE(kept[p].text == built[p].text);
    for (size_t k = 0; k < built[p].size(); ++k, ++i) {
      EXPECT_TRUE(hits[i] == built[p].line(k, 1));
    }
  }
  EXPECT_EQ(hits.size(), i);
}

}  // namespace
}  // namespace pennowick
