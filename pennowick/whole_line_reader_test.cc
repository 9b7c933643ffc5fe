#include "pennowick/whole_line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/text.h"

namespace pennowick {
namespace {

class WholeLineReaderTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // What the reader hands over, text by text.
  std::vector<std::string> read_all(size_t block_size) {
    common::InputFile in(path_);
    WholeLineReader reader(in, block_size);
    std::vector<std::string> texts;
    std::vector<char> out;
    size_t size = 0;
    while (reader.next(out, size)) texts.emplace_back(out.data(), size);
    EXPECT_EQ(reader.bytes_read(), common::read_file(path_).size());
    return texts;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_ = "whole_line_reader_test.txt";
};

// Whatever the block size, the texts handed over are the file without its
// ill-formed bytes, each but the last ending at a line end that the next
// does not continue (no CR LF split), so the lines are those of the whole.
TEST_F(WholeLineReaderTest, HandsOverWholeLines) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\r", {"a", "b"}},
      // Ill-formed bytes go before the line ends are found.
      {"a\r\xFF\nb", {"a", "b"}},
      {"k\xFF"
       "ey\n",
       {"key"}},
      {"\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},
      {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},
      // Characters and CR LF pairs cut by every block size below.
      {"\xE2\x82\xAC\r\n\xF0\x9F\x98\x80\r\r\n\xC3\xA9\xE2\x82",
       {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "", "\xC3\xA9"}},
      {std::string(300, 'q') + "\r\n" + std::string(5, 'r'),
       {std::string(300, 'q'), "rrrrr"}},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    for (size_t block : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5},
                         size_t{64}, size_t{1} << 20}) {
      SCOPED_TRACE(c.bytes + ", block " + std::to_string(block));
      std::vector<std::string> texts = read_all(block);
      std::string all;
      for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_FALSE(texts[i].empty());
        if (i + 1 < texts.size()) {
          const char last = texts[i].back();
          EXPECT_TRUE(last == '\n' || last == '\r') << "text " << i;
          EXPECT_FALSE(last == '\r' && texts[i + 1][0] == '\n') << "text " << i;
        }
        all += texts[i];
      }
      EXPECT_EQ(all, common::drop_invalid_utf8(c.bytes));
      std::vector<std::string> lines;
      for (std::string_view l : common::split_lines(all)) lines.emplace_back(l);
      EXPECT_EQ(lines, c.lines);
    }
  }
}

// Lines, CR LF pairs and multi-byte characters fall across a block
// boundary at every offset near it.
TEST_F(WholeLineReaderTest, LinesAcrossBlockBoundaries) {
  const size_t block = 64;
  for (size_t shift = 0; shift < 6; ++shift) {
    std::string bytes(block - 3 + shift, 'x');
    bytes += "\r\n\xE2\x82\xAC\r\xC3\xA9\n";
    write(bytes);
    std::string all;
    for (const std::string& text : read_all(block)) all += text;
    std::vector<std::string_view> lines = common::split_lines(all);
    ASSERT_EQ(lines.size(), 3u) << shift;
    EXPECT_EQ(lines[0].size(), block - 3 + shift);
    EXPECT_EQ(lines[1], "\xE2\x82\xAC");
    EXPECT_EQ(lines[2], "\xC3\xA9");
  }
}

}  // namespace
}  // namespace pennowick
