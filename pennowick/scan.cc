#include "pennowick/scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "common/platform.h"
#include "common/text.h"
#include "pennowick/multi_search.h"
#include "pennowick/progress.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define PENNOWICK_SSE2 1
#endif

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

// Number of line ends (LF, CR LF, lone CR) in t[0, n), where t[0] starts a
// line and t[n - 1] ends one or is inside a line.
uint64_t count_line_ends(const char* t, size_t n) {
  uint64_t count = 0;
  size_t i = 0;
#ifdef PENNOWICK_SSE2
  // Each byte lane counts the line ends that fall in it, up to 255 before
  // the lanes are summed.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  while (i + 17 <= n) {
    __m128i lanes = zero;
    for (int round = 0; round < 255 && i + 17 <= n; ++round, i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 1));
      // LF, or CR with no LF after it.
      __m128i ends = _mm_or_si128(
          _mm_cmpeq_epi8(x, lf),
          _mm_andnot_si128(_mm_cmpeq_epi8(y, lf), _mm_cmpeq_epi8(x, cr)));
      lanes = _mm_sub_epi8(lanes, ends);
    }
    __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < n; ++i) {
    if (t[i] == '\n') {
      ++count;
    } else if (t[i] == '\r' && !(i + 1 < n && t[i + 1] == '\n')) {
      ++count;
    }
  }
  return count;
}

// Offset of the first CR or LF in t[from, n), or n.
size_t find_line_end(const char* t, size_t from, size_t n) {
  size_t i = from;
#ifdef PENNOWICK_SSE2
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
    if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
  }
#endif
  for (; i < n; ++i) {
    if (t[i] == '\n' || t[i] == '\r') return i;
  }
  return n;
}

// Offset just past the last line end in t[0, n) that is sure to be one
// whole: a CR at the very end may yet be followed by LF.  0 when there is
// none.  t[0, from) is known to hold none, so a line longer than a block is
// not searched again with every block.
size_t end_of_whole_lines(const char* t, size_t from, size_t n) {
  size_t i = n;
  if (i > from && t[i - 1] == '\r') --i;
  while (i > from && t[i - 1] != '\n' && t[i - 1] != '\r') --i;
  return i > from ? i : 0;
}

// Looks for hits in the whole lines of t[0, n); `lines` is the number of
// lines before t[0] and is advanced past the text.  The last line of the
// text may lack its line end (at the end of the listing).
void scan_lines(const char* t, size_t n, KeywordSearch& search, int64_t context,
                uint64_t& lines, std::vector<std::string>& hits) {
  size_t pos = 0;  // start of a line; lines before it are counted
  while (pos < n) {
    size_t c = search.next_candidate(t, pos, n);
    if (c >= n) break;
    size_t start = c;
    while (start > pos && t[start - 1] != '\n' && t[start - 1] != '\r') {
      --start;
    }
    size_t end = find_line_end(t, c, n);
    lines += count_line_ends(t + pos, start - pos) + 1;
    std::string_view line(t + start, end - start);
    if (auto match = search.find_in_line(line, c - start)) {
      hits.push_back(make_hit_line(lines, line, *match, context));
    }
    if (end >= n) return;
    pos = end + 1;
    if (t[end] == '\r' && pos < n && t[pos] == '\n') ++pos;
  }
  if (pos < n) lines += count_line_ends(t + pos, n - pos);
}

// Reads `in` in blocks of `block_size` bytes, drops ill-formed UTF-8 and
// calls on_text(text, size, bytes_read) with the text read so far that ends
// at a line end (at the end of the file, whatever is left), so that no line
// is split between two calls.  Memory: one line and a block.
template <typename OnText>
void read_whole_lines(common::InputFile& in, size_t block_size,
                      const OnText& on_text) {
  block_size = std::max<size_t>(block_size, 1);
  // buf[0, have) holds the unfinished last line of the text so far, then
  // what is read next.
  std::vector<char> buf(2 * block_size);
  size_t have = 0;
  size_t checked = 0;  // buf[0, checked) is well-formed UTF-8
  unsigned long long done = 0;
  bool last = false;
  while (!last) {
    if (buf.size() - have < block_size) buf.resize(have + block_size);
    size_t got = in.read(buf.data() + have, block_size);
    last = got == 0;
    done += got;
    // Only a CR at the end of the text checked before can be a line end
    // there: it waited for the LF that may follow.
    size_t unseen = checked > 0 ? checked - 1 : 0;
    common::Utf8Checked ok = common::drop_invalid_utf8_in_place(
        buf.data(), checked, have + got, last);
    checked = ok.valid;
    have = ok.end;
    size_t whole =
        last ? checked : end_of_whole_lines(buf.data(), unseen, checked);
    if (whole == 0) continue;
    on_text(buf.data(), whole, done);
    std::memmove(buf.data(), buf.data() + whole, have - whole);
    have -= whole;
    checked -= whole;
  }
}

}  // namespace

std::string make_hit_line(uint64_t number, std::string_view line,
                          const Match& match, int64_t context) {
  uint64_t c = context < 0 ? 0 : static_cast<uint64_t>(context);
  size_t start = match.start > c ? match.start - static_cast<size_t>(c) : 0;
  // match.end <= line length < 2^63, so the sum cannot wrap.
  uint64_t end = static_cast<uint64_t>(match.end) + c;
  size_t from = byte_offset(line, 0, 0, start);
  size_t to = end >= line.size()
                  ? line.size()
                  : byte_offset(line, from, start, static_cast<size_t>(end));
  std::string_view snippet = common::trim(line.substr(from, to - from));
  std::string digits = std::to_string(number);
  std::string hit;
  hit.reserve(5 + digits.size() + 5 + snippet.size() + 3);
  hit += "Line ";
  hit += digits;
  hit += ": ...";
  hit += snippet;
  hit += "...";
  return hit;
}

void for_each_line(
    const std::string& mft_path,
    const std::function<void(uint64_t, std::string_view)>& on_line) {
  common::InputFile in(mft_path);
  uint64_t number = 0;
  read_whole_lines(in, kBlockSize,
                   [&](const char* t, size_t n, unsigned long long) {
                     for (size_t pos = 0; pos < n;) {
                       size_t end = find_line_end(t, pos, n);
                       on_line(++number, std::string_view(t + pos, end - pos));
                       if (end >= n) break;
                       pos = end + 1;
                       if (t[end] == '\r' && pos < n && t[pos] == '\n') ++pos;
                     }
                   });
}

std::vector<std::string> find_hits(const std::string& mft_path,
                                   const std::vector<std::string>& keywords,
                                   int64_t context, size_t block_size) {
  std::vector<std::string> hits;
  KeywordSearch search(keywords);
  common::InputFile in(mft_path);
  ProgressMeter progress(in.size());
  uint64_t lines = 0;  // lines before the text handed over
  read_whole_lines(in, block_size,
                   [&](const char* t, size_t n, unsigned long long done) {
                     if (!search.empty())
                       scan_lines(t, n, search, context, lines, hits);
                     progress.update(done, hits.size());
                   });
  progress.finish();
  return hits;
}

std::vector<std::string> search_mft(const std::string& mft_path,
                                    const std::vector<std::string>& keywords,
                                    const std::string& hits_path,
                                    int64_t context) {
  std::vector<std::string> hits = find_hits(mft_path, keywords, context);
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
