// The MFT copy written and hashed beside the listing: each part of the MFT
// goes, in the buffer it was read into, to a thread of its own for every
// consumer (writing the file, hashing), and the buffer comes back to be
// read into again once every consumer has had it.  At most a few parts
// wait, so memory stays flat however large the MFT.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "trewint/list_mft.h"

namespace trewint {

// Parts of bytes, each in a buffer of type Buffer (std::vector<unsigned
// char> or std::string), handed in order to a thread of its own for every
// consumer; a buffer comes back through spare() once every consumer has
// had it.
template <class Buffer>
class Pipeline {
 public:
  // Receives every part, in order, on a thread of its own; may throw.
  using Consumer = std::function<void(std::string_view part)>;

  // Starts a thread for each of `consumers`.  At most `max_waiting` parts
  // (at least 1) wait for the slowest consumer.  Without `own_threads`, or
  // where no thread can be started, add() hands each part to the consumers
  // itself.
  explicit Pipeline(std::vector<Consumer> consumers, size_t max_waiting = 4,
                    bool own_threads = true);
  // Stops the threads; parts not yet consumed are dropped.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // A buffer that every consumer is done with (as it was), or an empty one.
  Buffer spare();
  // True while fewer than `max_waiting` parts wait, or once a consumer has
  // failed (add() then throws at once).
  bool has_room();
  // Queues `part` for every consumer; waits while `max_waiting` parts wait.
  // Throws the first failure of a consumer, after which no part is
  // consumed any more.
  void add(Buffer part);
  // Waits until every consumer has had every part and ends the threads.
  // Throws the first failure of a consumer (again on each call).  No part
  // may be added afterwards.
  void finish();

 private:
  struct Part {
    Buffer bytes;
    size_t pending = 0;  // consumers that have not had it yet
  };

  void consume(size_t consumer);
  void stop_threads();

  std::vector<Consumer> consumers_;
  const size_t max_waiting_;
  std::vector<std::thread> threads_;
  bool inline_ = false;  // no threads: add() consumes

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Part> parts_;     // waiting, in order
  uint64_t front_number_ = 0;  // the number of parts_.front()
  uint64_t added_ = 0;
  std::vector<uint64_t> next_;  // each consumer's next part
  std::vector<Buffer> spare_;
  bool finishing_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

extern template class Pipeline<std::vector<unsigned char>>;
extern template class Pipeline<std::string>;

// The MFT's parts as the listing's first pass hands them on.
class CopyPipeline : public CopySink {
 public:
  using Consumer = Pipeline<std::vector<unsigned char>>::Consumer;

  // As Pipeline's.
  explicit CopyPipeline(std::vector<Consumer> consumers, size_t max_waiting = 4,
                        bool own_threads = true)
      : parts_(std::move(consumers), max_waiting, own_threads) {}

  std::vector<unsigned char> spare() override { return parts_.spare(); }
  bool has_room() override { return parts_.has_room(); }
  void add(std::vector<unsigned char> part) override {
    parts_.add(std::move(part));
  }
  void finish() { parts_.finish(); }

 private:
  Pipeline<std::vector<unsigned char>> parts_;
};

}  // namespace trewint
