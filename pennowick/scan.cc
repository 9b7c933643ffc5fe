#include "pennowick/scan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/cpu.h"
#include "common/platform.h"
#include "common/text.h"
#include "pennowick/keyword_search.h"
#include "pennowick/line_ends.h"
#include "pennowick/progress.h"
#include "pennowick/whole_line_reader.h"

namespace pennowick {
namespace {

// Looks for hits in the whole lines of t[0, n), the text of one block, and
// calls on_hit(number, line, match) for each; `lines` is the number of lines
// before t[0].  The last line of the text may lack its line end (at the end
// of the listing).  `steps` holds the counts of this text: a hit far from
// the one before is numbered from the nearest step instead of by counting
// all the way.
template <typename OnHit>
void scan_lines(const char* t, size_t n, const KeywordSearch& search,
                KeywordSearch::Scratch& scratch, uint64_t lines,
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
    if (auto match = search.find_in_line(line, c - start, scratch)) {
      on_hit(lines, line, *match);
    }
    if (end >= n) break;
    pos = end + 1;
    if (t[end] == '\r' && pos < n && t[pos] == '\n') ++pos;
  }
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

// Reads up to `size` bytes at an offset of the listing, fewer only at its
// end; threads may call it at once.  Throws common::InputError.
using ReadAt =
    std::function<size_t(unsigned long long offset, char* buffer, size_t size)>;

// The offset just past the first LF at or after `offset` in the listing, or
// its end.
unsigned long long find_lf(const ReadAt& read_at, unsigned long long offset) {
  constexpr size_t kProbe = size_t{1} << 20;
  auto probe = std::make_unique_for_overwrite<char[]>(kProbe);
  for (;;) {
    size_t got = read_at(offset, probe.get(), kProbe);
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
  ParallelScan(const ReadAt& read_at, unsigned long long size,
               const KeywordSearch& search, int64_t context, size_t block_size,
               unsigned threads, ProgressMeter& progress)
      : read_at_(read_at),
        size_(size),
        search_(search),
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

  // Scans blocks until none is left, keeping their pieces in `memory`.
  void work(bool show_progress, PieceMemory& memory);
  void scan_block(uint64_t block, KeywordSearch::Scratch& scratch,
                  ByteBuffer& buffer, LineSteps& steps,
                  std::vector<Pending>& pending, HitList::Piece& piece,
                  PieceMemory& memory);
  // Shares the number of lines of a block's text.
  void count(uint64_t block, uint64_t lines);
  // The number of lines before a block's text, once every earlier block has
  // been counted.
  uint64_t lines_before(uint64_t block);
  void fail();

  static constexpr size_t kSpill = 4096;  // read past a block for its end

  const ReadAt& read_at_;  // called by all threads at once
  const unsigned long long size_;
  const KeywordSearch& search_;  // shared by the threads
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

  std::vector<KeptPiece> pieces_;  // of each block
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

void ParallelScan::scan_block(uint64_t block, KeywordSearch::Scratch& scratch,
                              ByteBuffer& buffer, LineSteps& steps,
                              std::vector<Pending>& pending,
                              HitList::Piece& piece, PieceMemory& memory) {
  const unsigned long long start =
      static_cast<unsigned long long>(block) * block_size_;
  const bool last = block + 1 == blocks_;
  size_t have = 0;
  auto read_more = [&](size_t bytes) {
    buffer.reserve(have + bytes, have);
    size_t got = read_at_(start + have, buffer.data() + have, bytes);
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
    unsigned long long end = find_lf(read_at_, start + have);
    read_more(static_cast<size_t>(end - start) - have);
  }
  const size_t to = have;
  char* text = buffer.data() + from;
  size_t n = common::drop_invalid_utf8_in_place(text, 0, to - from, true).valid;
  count(block, steps.count(text, n));

  pending.clear();
  scan_lines(text, n, search_, scratch, 0, steps,
             [&](uint64_t number, std::string_view line, const Match& match) {
               pending.push_back(Pending{number, line, match});
             });
  const uint64_t before = lines_before(block);
  const std::string_view eol = common::line_end();
  piece.clear();
  for (const Pending& p : pending) {
    piece.add(before + p.number, p.line, p.match, context_, eol);
  }
  hits_found_ += piece.size();
  if (!pending.empty()) pieces_[block] = memory.keep(piece);
}

void ParallelScan::work(bool show_progress, PieceMemory& memory) {
  try {
    KeywordSearch::Scratch scratch;
    ByteBuffer buffer;
    LineSteps steps;
    std::vector<Pending> pending;
    HitList::Piece piece;  // built here, then kept in `memory`
    for (;;) {
      uint64_t block = next_block_++;
      if (block >= blocks_) return;
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      scan_block(block, scratch, buffer, steps, pending, piece, memory);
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
  std::vector<PieceMemory> memories(threads_);
  {
    std::vector<std::thread> threads;
    try {
      for (unsigned i = 1; i < threads_; ++i) {
        threads.emplace_back(
            [this, &memories, i] { work(false, memories[i]); });
      }
    } catch (const std::system_error&) {
      // Fewer threads then: the blocks go to those there are.
    }
    work(true, memories[0]);  // this thread too, showing the progress
    for (std::thread& t : threads) t.join();
  }
  if (error_) std::rethrow_exception(error_);
  for (PieceMemory& memory : memories) hits.take(std::move(memory));
  for (const KeptPiece& piece : pieces_) hits.append(piece);
}

// The hits of a listing of `size` bytes (nullopt: unknown, a pipe), read
// through `read_at` by threads when its size is known and it is large
// enough, otherwise through `read` as a stream.
HitList scan_listing(const ReadAt& read_at, const WholeLineReader::Read& read,
                     std::optional<unsigned long long> size,
                     const std::vector<std::string>& keywords, int64_t context,
                     const ScanOptions& options) {
  const size_t block_size = std::max<size_t>(options.block_size, 1);
  const unsigned threads = options.threads;
  const std::string_view eol = common::line_end();
  HitList hits(eol);
  ProgressMeter progress(size);
  const KeywordSearch search(keywords, options.filter);
  const bool small =
      size && *size < 2 * static_cast<unsigned long long>(block_size);
  if (size && *size > 0 && !search.empty() && !(threads == 0 && small)) {
    ParallelScan scan(read_at, *size, search, context, block_size,
                      threads != 0 ? threads : common::worker_threads(),
                      progress);
    scan.run(hits);
  } else {
    // Read as a stream (a pipe, a small file), and searched here.
    WholeLineReader reader(read, block_size);
    std::vector<char> block;
    size_t n = 0;
    uint64_t lines = 0;  // lines before the block
    LineSteps steps;
    KeywordSearch::Scratch scratch;
    HitList::Piece piece;  // built here, then copied into the list
    while (reader.next(block, n)) {
      if (!search.empty()) {
        piece.clear();
        const uint64_t block_lines = steps.count(block.data(), n);
        scan_lines(
            block.data(), n, search, scratch, lines, steps,
            [&](uint64_t number, std::string_view line, const Match& match) {
              piece.add(number, line, match, context, eol);
            });
        hits.append(piece);
        lines += block_lines;
      }
      progress.update(reader.bytes_read(), hits.size());
    }
  }
  progress.finish();
  return hits;
}

}  // namespace

HitList find_hits(const std::string& mft_path,
                  const std::vector<std::string>& keywords, int64_t context,
                  const ScanOptions& options) {
  common::InputFile in(mft_path);
  const ReadAt read_at = [&in](unsigned long long offset, char* buffer,
                               size_t size) {
    return in.read_at(offset, buffer, size);
  };
  return scan_listing(
      read_at,
      [&in](char* buffer, size_t size) { return in.read(buffer, size); },
      in.size(), keywords, context, options);
}

HitList find_hits_in_memory(std::string_view listing,
                            const std::vector<std::string>& keywords,
                            int64_t context, const ScanOptions& options) {
  const ReadAt read_at = [listing](unsigned long long offset, char* buffer,
                                   size_t size) -> size_t {
    if (offset >= listing.size()) return 0;
    const size_t n = std::min<size_t>(size, listing.size() - offset);
    std::memcpy(buffer, listing.data() + offset, n);
    return n;
  };
  size_t done = 0;
  return scan_listing(
      read_at,
      [&](char* buffer, size_t size) {
        const size_t n = read_at(done, buffer, size);
        done += n;
        return n;
      },
      listing.size(), keywords, context, options);
}

void write_hits_file(const HitList& hits, const std::string& hits_path) {
  common::OutputFile out(hits_path);
  // A piece holds the hits of one block, often a few kilobytes.  A write
  // call costs about as much as copying 16 KiB: smaller pieces go out
  // gathered into writes of up to 256 KiB, larger ones as they are.
  constexpr size_t kGather = size_t{256} << 10;
  constexpr size_t kSmallPiece = size_t{16} << 10;
  std::string gathered;
  for (const KeptPiece& piece : hits.pieces()) {
    const bool small = piece.text.size() < kSmallPiece;
    if (!gathered.empty() &&
        (!small || gathered.size() + piece.text.size() > kGather)) {
      out.write(gathered);
      gathered.clear();
    }
    if (!small) {
      out.write(piece.text);
    } else {
      if (gathered.empty()) gathered.reserve(kGather);
      gathered += piece.text;
    }
  }
  out.write(gathered);
  out.close();
}

HitList search_mft(const std::string& mft_path,
                   const std::vector<std::string>& keywords,
                   const std::string& hits_path, int64_t context) {
  HitList hits = find_hits(mft_path, keywords, context);
  write_hits_file(hits, hits_path);
  return hits;
}

}  // namespace pennowick
