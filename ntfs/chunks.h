// Runs work over a file's records in chunks (or over any run of items) on
// several threads and hands the results back in order, with a bounded
// number in flight so that memory does not grow with the file.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ntfs/mft_file.h"

namespace trewint {

// Bytes read at a time by each thread.
inline constexpr size_t kChunkBytes = 4u << 20;

// The buffer a chunk is read into.
using ChunkBuffer = std::vector<unsigned char>;

// Runs work(item, state, result) for items [0, count) on up to `threads`
// threads, each with a State of its own (default-constructed, kept from
// one item to the next of that thread) and a fresh Result, and calls
//   consume(result)
// on the calling thread for each item in order, with at most two items a
// thread in flight.  A failure in either stops the run and is thrown again
// here.
template <class Result, class State, class Work, class Consume>
void for_each_in_order(uint64_t count, unsigned threads, Work work,
                       Consume consume) {
  auto run_alone = [&] {
    State state{};
    for (uint64_t c = 0; c < count; ++c) {
      Result result{};
      work(c, state, result);
      consume(result);
    }
  };
  threads = static_cast<unsigned>(
      std::clamp<uint64_t>(threads, 1, std::max<uint64_t>(count, 1)));
  if (threads == 1) return run_alone();

  // Slot c % window holds item c from when a thread takes it until it has
  // been consumed.
  const uint64_t window = 2 * threads;
  struct Slot {
    Result result{};
    bool ready = false;
  };
  std::vector<Slot> ring(window);
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t next = 0;      // next item to take
  uint64_t consumed = 0;  // items consumed
  bool stop = false;
  std::exception_ptr failure;

  auto worker = [&] {
    State state{};
    for (;;) {
      uint64_t c;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
          return stop || next >= count || next < consumed + window;
        });
        if (stop || next >= count) return;
        c = next++;
      }
      Result result{};
      try {
        work(c, state, result);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        changed.notify_all();
        return;
      }
      std::lock_guard<std::mutex> lock(mutex);
      ring[c % window].result = std::move(result);
      ring[c % window].ready = true;
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  try {
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Go on with the threads there are, or alone when none could start.
  }
  if (pool.empty()) return run_alone();

  try {
    for (uint64_t c = 0; c < count; ++c) {
      Result result{};
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || ring[c % window].ready; });
        if (stop) break;
        result = std::move(ring[c % window].result);
        ring[c % window].ready = false;
      }
      consume(result);
      std::lock_guard<std::mutex> lock(mutex);
      ++consumed;
      changed.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = std::current_exception();
    stop = true;
    changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Splits slots [0, slots) of `record_size` bytes into chunks.  On up to
// `threads` threads, reads each chunk and calls
//   work(first_slot, buffer, count, result)
// with its `count` records in `buffer` (writable) and a fresh Result; the
// work may move the buffer away, into its result, and leave another (or
// none) for the thread's next chunk.  Calls
//   consume(result)
// on the calling thread for each chunk in order.  A failure in either stops
// the run and is thrown again here.
template <class Result, class Work, class Consume>
void for_each_chunk(ByteSource& source, uint32_t record_size, uint64_t slots,
                    unsigned threads, Work work, Consume consume) {
  const uint64_t per_chunk = std::max<uint64_t>(1, kChunkBytes / record_size);
  const uint64_t chunks = (slots + per_chunk - 1) / per_chunk;
  for_each_in_order<Result, ChunkBuffer>(
      chunks, threads,
      [&](uint64_t chunk, ChunkBuffer& buffer, Result& result) {
        const uint64_t first = chunk * per_chunk;
        const uint64_t count = std::min(per_chunk, slots - first);
        const size_t bytes = static_cast<size_t>(count * record_size);
        buffer.resize(bytes);
        size_t got = source.read_at(
            first * record_size, reinterpret_cast<char*>(buffer.data()), bytes);
        // A file that shrank since it was measured reads as zero bytes.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got),
                  buffer.end(), 0);
        work(first, buffer, static_cast<size_t>(count), result);
      },
      consume);
}

}  // namespace trewint
