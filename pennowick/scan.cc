#include "pennowick/scan.h"

#include <algorithm>
#include <memory>

#include "common/platform.h"
#include "common/text.h"

namespace pennowick {
namespace {

constexpr size_t kBlockSize = 4u << 20;

// Byte offset of code point `index` in well-formed UTF-8, counting from
// byte `from`, which is the offset of code point `at`.
size_t byte_offset(std::string_view s, size_t from, size_t at, size_t index) {
  size_t i = from;
  while (at < index && i < s.size()) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
      ++i;
    }
    ++at;
  }
  return i;
}

}  // namespace

std::string make_hit_line(uint64_t number, std::string_view line,
                          const Match& match, int64_t context) {
  uint64_t c = context < 0 ? 0 : static_cast<uint64_t>(context);
  size_t start = match.start > c ? match.start - static_cast<size_t>(c) : 0;
  // match.end <= line length < 2^63, so the sum cannot wrap.
  uint64_t end = static_cast<uint64_t>(match.end) + c;
  size_t from = byte_offset(line, 0, 0, start);
  size_t to = end >= line.size() ? line.size()
                                 : byte_offset(line, from, start,
                                               static_cast<size_t>(end));
  std::string_view snippet = common::trim(line.substr(from, to - from));
  std::string hit = "Line ";
  hit += std::to_string(number);
  hit += ": ...";
  hit += snippet;
  hit += "...";
  return hit;
}

void for_each_line(
    const std::string& mft_path,
    const std::function<void(uint64_t, std::string_view)>& on_line) {
  common::InputFile in(mft_path);
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  std::string text;   // the start of an unfinished line, then new text
  std::string carry;  // a UTF-8 sequence cut by the end of a block
  size_t scanned = 0; // text[0, scanned) holds no line end
  uint64_t number = 0;
  bool last = false;
  while (!last) {
    size_t got = in.read(block.get(), kBlockSize);
    last = got == 0;
    common::drop_invalid_utf8_block(std::string_view(block.get(), got), last,
                                    carry, text);
    size_t line_start = 0;
    size_t n = text.size();
    for (size_t i = scanned; i < n; ++i) {
      char ch = text[i];
      if (ch != '\n' && ch != '\r') continue;
      if (ch == '\r' && i + 1 == n && !last) break;  // LF may follow
      on_line(++number, std::string_view(text).substr(line_start,
                                                      i - line_start));
      if (ch == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      line_start = i + 1;
    }
    if (last) {
      if (line_start < n) {
        on_line(++number, std::string_view(text).substr(line_start));
      }
      break;
    }
    text.erase(0, line_start);
    scanned = text.size();
    if (scanned > 0 && text.back() == '\r') --scanned;
  }
}

std::vector<std::string> search_mft(const std::string& mft_path,
                                    const std::vector<std::string>& keywords,
                                    const std::string& hits_path,
                                    int64_t context) {
  std::vector<std::string> hits;
  std::unique_ptr<Matcher> matcher = make_matcher(keywords);
  for_each_line(mft_path, [&](uint64_t number, std::string_view line) {
    if (auto match = matcher->find(line)) {
      hits.push_back(make_hit_line(number, line, *match, context));
    }
  });
  common::OutputFile out(hits_path);
  std::string chunk;
  for (const std::string& hit : hits) {
    chunk += hit;
    chunk += common::line_end();
    if (chunk.size() >= kBlockSize) {
      out.write(chunk);
      chunk.clear();
    }
  }
  out.write(chunk);
  out.close();
  return hits;
}

}  // namespace pennowick
