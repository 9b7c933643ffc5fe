#include "pennowick/scan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/cpu.h"
#include "common/platform.h"
#include "common/text.h"
#include "pennowick/multi_search.h"
#include "pennowick/progress.h"

namespace pennowick {
namespace {

constexpr size_t kBlockSize = 4u << 20;

// Byte offset of code point `index` in well-formed UTF-8, counting from
// byte `from`, which is the offset of code point `at`.
size_t byte_offset(std::string_view s, size_t from, size_t at, size_t index) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = from;
  while (at < index && i < s.size()) {
    // A run of ASCII is a code point a byte.
    size_t ascii =
        common::skip_ascii(p, i, std::min(s.size(), i + (index - at))) - i;
    i += ascii;
    at += ascii;
    if (at == index || i == s.size()) break;
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
      ++i;
    }
    ++at;
  }
  return i;
}

#ifdef COMMON_HAVE_AVX2
// count_line_ends 32 bytes at a time, while 33 can be read; the count and
// the offset reached are added to `count` and `i`.
COMMON_AVX2 void count_line_ends_avx2(const char* t, size_t n, uint64_t& count,
                                      size_t& i) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  const __m256i zero = _mm256_setzero_si256();
  while (i + 33 <= n) {
    __m256i lanes = zero;
    for (int round = 0; round < 255 && i + 33 <= n; ++round, i += 32) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
      __m256i y =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 1));
      __m256i ends =
          _mm256_or_si256(_mm256_cmpeq_epi8(x, lf),
                          _mm256_andnot_si256(_mm256_cmpeq_epi8(y, lf),
                                              _mm256_cmpeq_epi8(x, cr)));
      lanes = _mm256_sub_epi8(lanes, ends);
    }
    __m256i sums = _mm256_sad_epu8(lanes, zero);
    count += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
  }
}
#endif

// Number of line ends (LF, CR LF, lone CR) in t[0, n), where t[0] starts a
// line and t[n - 1] ends one or is inside a line.
uint64_t count_line_ends(const char* t, size_t n) {
  uint64_t count = 0;
  size_t i = 0;
#ifdef COMMON_HAVE_AVX2
  if (n >= 64 && common::use_avx2()) count_line_ends_avx2(t, n, count, i);
#endif
#ifdef COMMON_HAVE_SSE2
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
#ifdef COMMON_HAVE_SSE2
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

// Offset just past the last CR or LF in t[from, to), or `from`.
size_t find_line_start(const char* t, size_t from, size_t to) {
  size_t i = to;
#ifdef COMMON_HAVE_SSE2
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i >= from + 16; i -= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i - 16));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
    if (m != 0) return i - 16 + 32 - static_cast<size_t>(std::countl_zero(m));
  }
#endif
  for (; i > from; --i) {
    if (t[i - 1] == '\n' || t[i - 1] == '\r') return i;
  }
  return from;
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

// Appends the hit line for line `number` and its match, and `eol`.
void append_hit_line(uint64_t number, std::string_view line, const Match& match,
                     int64_t context, std::string_view eol,
                     HitList::Piece& out) {
  uint64_t c = context < 0 ? 0 : static_cast<uint64_t>(context);
  size_t start = match.start > c ? match.start - static_cast<size_t>(c) : 0;
  // match.end <= line length < 2^63, so the sum cannot wrap.
  uint64_t end = static_cast<uint64_t>(match.end) + c;
  size_t from = byte_offset(line, 0, 0, start);
  size_t to = end >= line.size()
                  ? line.size()
                  : byte_offset(line, from, start, static_cast<size_t>(end));
  std::string_view snippet = common::trim(line.substr(from, to - from));
  char digits[24];
  size_t d = sizeof digits;
  do {
    digits[--d] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  std::string& text = out.text;
  out.starts.push_back(text.size());
  text.append("Line ", 5);
  text.append(digits + d, sizeof digits - d);
  text.append(": ...", 5);
  text.append(snippet);
  text.append("...", 3);
  text.append(eol);
}

// The line ends of a text counted at steps of about 4 KiB, so that the
// line ends before any place can be counted from a step near it.
class LineSteps {
 public:
  static constexpr size_t kStep = 4096;

  // Counts the line ends of t[0, n) and keeps the steps; returns the total.
  uint64_t count(const char* t, size_t n) {
    at_.clear();
    before_.clear();
    uint64_t total = 0;
    for (size_t pos = 0; pos < n;) {
      at_.push_back(pos);
      before_.push_back(total);
      size_t end = std::min(n, pos + kStep);
      // A step never falls between CR and LF.
      if (end < n && t[end - 1] == '\r' && t[end] == '\n') ++end;
      total += count_line_ends(t + pos, end - pos);
      pos = end;
    }
    return total;
  }

  // The line ends in t[0, p) of the text counted last, where p starts a
  // line: from the last step at or before p.
  uint64_t before(const char* t, size_t p) const {
    if (at_.empty()) return 0;
    size_t k = std::min(p / kStep, at_.size() - 1);
    while (k > 0 && at_[k] > p) --k;
    return before_[k] + count_line_ends(t + at_[k], p - at_[k]);
  }

 private:
  std::vector<size_t> at_;
  std::vector<uint64_t> before_;
};

// Looks for hits in the whole lines of t[0, n), the text of one block, and
// calls on_hit(number, line, match) for each; `lines` is the number of lines
// before t[0].  The last line of the text may lack its line end (at the end
// of the listing).  `steps` holds the counts of this text: a hit far from
// the one before is numbered from the nearest step instead of by counting
// all the way.
template <typename OnHit>
void scan_lines(const char* t, size_t n, KeywordSearch& search, uint64_t lines,
                const LineSteps& steps, const OnHit& on_hit) {
  const uint64_t base = lines;
  size_t pos = 0;  // start of a line; lines before it are counted
  while (pos < n) {
    size_t c = search.next_candidate(t, pos, n);
    if (c >= n) break;
    size_t start = find_line_start(t, pos, c);
    size_t end = find_line_end(t, c, n);
    if (start - pos > LineSteps::kStep) {
      lines = base + steps.before(t, start) + 1;
    } else {
      lines += count_line_ends(t + pos, start - pos) + 1;
    }
    std::string_view line(t + start, end - start);
    if (auto match = search.find_in_line(line, c - start)) {
      on_hit(lines, line, *match);
    }
    if (end >= n) break;
    pos = end + 1;
    if (t[end] == '\r' && pos < n && t[pos] == '\n') ++pos;
  }
}

// Reads a file in blocks, drops ill-formed UTF-8 and hands over the text
// read so far that ends at a line end (at the end of the file, whatever is
// left), so that no line is split between two handovers.  Memory: one line
// and a block, and the buffer handed over.
class WholeLineReader {
 public:
  WholeLineReader(common::InputFile& in, size_t block_size)
      : in_(in), block_size_(std::max<size_t>(block_size, 1)) {}

  // Puts the next text in out[0, size), reusing the memory of `out`;
  // false when the file is done.
  bool next(std::vector<char>& out, size_t& size);

  // Bytes read from the file so far.
  unsigned long long bytes_read() const { return done_; }

 private:
  common::InputFile& in_;
  size_t block_size_;
  // buf_[0, have_) holds the unfinished last line of the text so far, then
  // what is read next.
  std::vector<char> buf_;
  size_t have_ = 0;
  size_t checked_ = 0;  // buf_[0, checked_) is well-formed UTF-8
  unsigned long long done_ = 0;
  bool finished_ = false;
};

bool WholeLineReader::next(std::vector<char>& out, size_t& size) {
  while (!finished_) {
    if (buf_.size() - have_ < block_size_) buf_.resize(have_ + block_size_);
    size_t got = in_.read(buf_.data() + have_, block_size_);
    bool last = got == 0;
    done_ += got;
    // Only a CR at the end of the text checked before can be a line end
    // there: it waited for the LF that may follow.
    size_t unseen = checked_ > 0 ? checked_ - 1 : 0;
    common::Utf8Checked ok = common::drop_invalid_utf8_in_place(
        buf_.data(), checked_, have_ + got, last);
    checked_ = ok.valid;
    have_ = ok.end;
    finished_ = last;
    size_t whole =
        last ? checked_ : end_of_whole_lines(buf_.data(), unseen, checked_);
    if (whole == 0) continue;
    // The rest goes to the start of the other buffer, which becomes ours.
    size_t rest = have_ - whole;
    if (out.size() < rest) out.resize(rest);
    if (rest > 0) std::memcpy(out.data(), buf_.data() + whole, rest);
    std::swap(out, buf_);
    size = whole;
    have_ = rest;
    checked_ -= whole;
    return true;
  }
  return false;
}

// Memory for reading into: it grows without clearing what it adds, and to
// the size asked for only.
class ByteBuffer {
 public:
  char* data() { return data_.get(); }
  // Makes room for `size` bytes, keeping the first `keep`.
  void reserve(size_t size, size_t keep) {
    if (size <= capacity_) return;
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    if (keep > 0) std::memcpy(bigger.get(), data_.get(), keep);
    data_ = std::move(bigger);
    capacity_ = size;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

// The offset just past the first LF at or after `offset` in the file, or
// the end of the file.
unsigned long long find_lf(common::InputFile& in, unsigned long long offset) {
  constexpr size_t kProbe = size_t{1} << 20;
  auto probe = std::make_unique_for_overwrite<char[]>(kProbe);
  for (;;) {
    size_t got = in.read_at(offset, probe.get(), kProbe);
    if (const void* lf = std::memchr(probe.get(), '\n', got)) {
      return offset +
             static_cast<size_t>(static_cast<const char*>(lf) - probe.get()) +
             1;
    }
    offset += got;
    if (got < kProbe) return offset;
  }
}

// The search of a listing of known size by several threads.  The file is
// cut into blocks of `block_size` bytes at fixed offsets, which the threads
// take in turn.  A block's text runs from just past the first LF in the
// block (block 0: from the start) to just past the first LF at or after the
// start of the next block (or to the end of the file).  An LF always ends a
// line and nothing carries over it, so each text is settled on its own:
// ill-formed UTF-8, CR LF pairs and line ends.  A block without an LF has
// no text of its own; the line through it belongs to an earlier text.  Line
// numbers need the lines of all texts before, which each thread counts and
// shares before it searches its text.
class ParallelScan {
 public:
  ParallelScan(common::InputFile& in, unsigned long long size,
               const std::vector<std::string>& keywords, int64_t context,
               size_t block_size, unsigned threads, ProgressMeter& progress)
      : in_(in),
        size_(size),
        keywords_(keywords),
        context_(context),
        block_size_(block_size),
        blocks_((size + block_size - 1) / block_size),
        threads_(threads),
        progress_(progress),
        own_lines_(blocks_, 0),
        counted_(blocks_, false),
        lines_before_(blocks_ + 1, 0),
        pieces_(blocks_) {}

  // Appends the hits to `hits`.
  void run(HitList& hits);

 private:
  // A hit found before its line number is known: the number counts from
  // the start of the block's text.
  struct Pending {
    uint64_t number;
    std::string_view line;
    Match match;
  };

  void work(bool show_progress);
  void scan_block(uint64_t block, KeywordSearch& search, ByteBuffer& buffer,
                  LineSteps& steps, std::vector<Pending>& pending);
  // Shares the number of lines of a block's text.
  void count(uint64_t block, uint64_t lines);
  // The number of lines before a block's text, once every earlier block has
  // been counted.
  uint64_t lines_before(uint64_t block);
  void fail();

  static constexpr size_t kSpill = 4096;  // read past a block for its end

  common::InputFile& in_;  // read by all threads at once
  const unsigned long long size_;
  const std::vector<std::string>& keywords_;
  const int64_t context_;
  const size_t block_size_;
  const uint64_t blocks_;
  const unsigned threads_;
  ProgressMeter& progress_;

  std::atomic<uint64_t> next_block_{0};
  std::atomic<unsigned long long> bytes_done_{0};
  std::atomic<size_t> hits_found_{0};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint64_t> own_lines_;     // lines of each block's text
  std::vector<bool> counted_;           // own_lines_ is known
  std::vector<uint64_t> lines_before_;  // known for blocks [0, prefix_]

  uint64_t prefix_ = 0;  // blocks [0, prefix_) are counted
  bool stop_ = false;
  std::exception_ptr error_;

  std::vector<HitList::Piece> pieces_;
};

void ParallelScan::fail() {
  std::lock_guard lock(mutex_);
  if (!error_) error_ = std::current_exception();
  stop_ = true;
  changed_.notify_all();
}

void ParallelScan::count(uint64_t block, uint64_t lines) {
  std::lock_guard lock(mutex_);
  own_lines_[block] = lines;
  counted_[block] = true;
  if (block != prefix_) return;
  while (prefix_ < blocks_ && counted_[prefix_]) {
    lines_before_[prefix_ + 1] = lines_before_[prefix_] + own_lines_[prefix_];
    ++prefix_;
  }
  changed_.notify_all();
}

uint64_t ParallelScan::lines_before(uint64_t block) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || prefix_ >= block; });
  if (stop_) throw std::runtime_error("scan stopped");  // never reported
  return lines_before_[block];
}

void ParallelScan::scan_block(uint64_t block, KeywordSearch& search,
                              ByteBuffer& buffer, LineSteps& steps,
                              std::vector<Pending>& pending) {
  const unsigned long long start =
      static_cast<unsigned long long>(block) * block_size_;
  const bool last = block + 1 == blocks_;
  size_t have = 0;
  auto read_more = [&](size_t bytes) {
    buffer.reserve(have + bytes, have);
    size_t got = in_.read_at(start + have, buffer.data() + have, bytes);
    have += got;
    return got == bytes;  // false at the end of the file
  };
  // The block, and a little of the next, where the text mostly ends.
  bool more = read_more(block_size_ + kSpill);
  size_t from = 0;
  if (block != 0) {
    const void* lf =
        std::memchr(buffer.data(), '\n', std::min(have, block_size_));
    if (lf == nullptr) {
      count(block, 0);
      return;
    }
    from =
        static_cast<size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
  }
  if (last) {
    // To the end of the file, which may have grown since it was measured.
    const unsigned long long rest = size_ > start ? size_ - start : 0;
    if (more && rest + 1 > have) more = read_more(rest + 1 - have);
    while (more) more = read_more(std::max(have, kSpill));
  } else if (const size_t seen = std::min(have, block_size_);
             const void* lf =
                 std::memchr(buffer.data() + seen, '\n', have - seen)) {
    have =
        static_cast<size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
  } else if (more) {
    // A line longer than the spill: find its end, then read it in one go,
    // so that the buffer grows once, to the size of the line.
    unsigned long long end = find_lf(in_, start + have);
    read_more(static_cast<size_t>(end - start) - have);
  }
  const size_t to = have;
  char* text = buffer.data() + from;
  size_t n = common::drop_invalid_utf8_in_place(text, 0, to - from, true).valid;
  count(block, steps.count(text, n));

  pending.clear();
  scan_lines(text, n, search, 0, steps,
             [&](uint64_t number, std::string_view line, const Match& match) {
               pending.push_back(Pending{number, line, match});
             });
  const uint64_t before = lines_before(block);
  const std::string_view eol = common::line_end();
  HitList::Piece piece;
  for (const Pending& p : pending) {
    append_hit_line(before + p.number, p.line, p.match, context_, eol, piece);
  }
  hits_found_ += piece.size();
  pieces_[block] = std::move(piece);
}

void ParallelScan::work(bool show_progress) {
  try {
    KeywordSearch search(keywords_);
    ByteBuffer buffer;
    LineSteps steps;
    std::vector<Pending> pending;
    for (;;) {
      uint64_t block = next_block_++;
      if (block >= blocks_) return;
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      scan_block(block, search, buffer, steps, pending);
      bytes_done_ += block_size_;
      if (show_progress) {
        progress_.update(std::min(bytes_done_.load(), size_), hits_found_);
      }
    }
  } catch (...) {
    fail();
  }
}

void ParallelScan::run(HitList& hits) {
  {
    std::vector<std::thread> threads;
    try {
      for (unsigned i = 1; i < threads_; ++i) {
        threads.emplace_back([this] { work(false); });
      }
    } catch (const std::system_error&) {
      // Fewer threads then: the blocks go to those there are.
    }
    work(true);  // this thread too, showing the progress
    for (std::thread& t : threads) t.join();
  }
  if (error_) std::rethrow_exception(error_);
  for (HitList::Piece& piece : pieces_) hits.append(std::move(piece));
}

}  // namespace

std::string make_hit_line(uint64_t number, std::string_view line,
                          const Match& match, int64_t context) {
  HitList::Piece piece;
  append_hit_line(number, line, match, context, "", piece);
  return std::move(piece.text);
}

void for_each_line(
    const std::string& mft_path,
    const std::function<void(uint64_t, std::string_view)>& on_line) {
  common::InputFile in(mft_path);
  WholeLineReader reader(in, kBlockSize);
  std::vector<char> block;
  size_t n = 0;
  uint64_t number = 0;
  while (reader.next(block, n)) {
    const char* t = block.data();
    for (size_t pos = 0; pos < n;) {
      size_t end = find_line_end(t, pos, n);
      on_line(++number, std::string_view(t + pos, end - pos));
      if (end >= n) break;
      pos = end + 1;
      if (t[end] == '\r' && pos < n && t[pos] == '\n') ++pos;
    }
  }
}

HitList find_hits(const std::string& mft_path,
                  const std::vector<std::string>& keywords, int64_t context,
                  size_t block_size, unsigned threads) {
  block_size = std::max<size_t>(block_size, 1);
  const std::string_view eol = common::line_end();
  HitList hits(eol);
  common::InputFile in(mft_path);
  std::optional<unsigned long long> size = in.size();
  ProgressMeter progress(size);
  KeywordSearch search(keywords);
  const bool small =
      size && *size < 2 * static_cast<unsigned long long>(block_size);
  if (size && *size > 0 && !search.empty() && !(threads == 0 && small)) {
    ParallelScan scan(in, *size, keywords, context, block_size,
                      threads != 0 ? threads : common::worker_threads(),
                      progress);
    scan.run(hits);
  } else {
    // Read as a stream (a pipe, a small file), and searched here.
    WholeLineReader reader(in, block_size);
    std::vector<char> block;
    size_t n = 0;
    uint64_t lines = 0;  // lines before the block
    LineSteps steps;
    while (reader.next(block, n)) {
      if (!search.empty()) {
        HitList::Piece piece;
        const uint64_t block_lines = steps.count(block.data(), n);
        scan_lines(
            block.data(), n, search, lines, steps,
            [&](uint64_t number, std::string_view line, const Match& match) {
              append_hit_line(number, line, match, context, eol, piece);
            });
        hits.append(std::move(piece));
        lines += block_lines;
      }
      progress.update(reader.bytes_read(), hits.size());
    }
  }
  progress.finish();
  return hits;
}

HitList search_mft(const std::string& mft_path,
                   const std::vector<std::string>& keywords,
                   const std::string& hits_path, int64_t context) {
  HitList hits = find_hits(mft_path, keywords, context);
  common::OutputFile out(hits_path);
  for (const HitList::Piece& piece : hits.pieces()) out.write(piece.text);
  out.close();
  return hits;
}

}  // namespace pennowick
