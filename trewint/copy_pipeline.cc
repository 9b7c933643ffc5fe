#include "trewint/copy_pipeline.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace trewint {
namespace {

template <class Buffer>
std::string_view view_of(const Buffer& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()),
                          bytes.size());
}

}  // namespace

template <class Buffer>
Pipeline<Buffer>::Pipeline(std::vector<Consumer> consumers, size_t max_waiting,
                           bool own_threads)
    : consumers_(std::move(consumers)),
      max_waiting_(std::max<size_t>(1, max_waiting)),
      next_(consumers_.size(), 0) {
  if (!own_threads) {
    inline_ = true;
    return;
  }
  try {
    for (size_t i = 0; i < consumers_.size(); ++i) {
      threads_.emplace_back([this, i] { consume(i); });
    }
  } catch (const std::system_error&) {
    stop_threads();
    stopping_ = false;
    inline_ = true;
  }
}

template <class Buffer>
Pipeline<Buffer>::~Pipeline() {
  stop_threads();
}

template <class Buffer>
void Pipeline<Buffer>::stop_threads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

template <class Buffer>
Buffer Pipeline<Buffer>::spare() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return {};
  Buffer buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

template <class Buffer>
bool Pipeline<Buffer>::has_room() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inline_ || failure_ || parts_.size() < max_waiting_;
}

template <class Buffer>
void Pipeline<Buffer>::add(Buffer part) {
  if (inline_) {
    if (failure_) std::rethrow_exception(failure_);
    try {
      for (const Consumer& c : consumers_) c(view_of(part));
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(part));
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return failure_ || parts_.size() < max_waiting_; });
  if (failure_) std::rethrow_exception(failure_);
  if (consumers_.empty()) {
    spare_.push_back(std::move(part));
    return;
  }
  parts_.push_back({std::move(part), consumers_.size()});
  ++added_;
  changed_.notify_all();
}

template <class Buffer>
void Pipeline<Buffer>::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

template <class Buffer>
void Pipeline<Buffer>::consume(size_t consumer) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      return stopping_ || failure_ || finishing_ || next_[consumer] < added_;
    });
    if (stopping_ || failure_) return;
    if (next_[consumer] == added_) return;  // finishing, and all consumed
    // Parts are added at the back and retired at the front, which leaves
    // the others where they are.
    Part& part = parts_[static_cast<size_t>(next_[consumer] - front_number_)];
    lock.unlock();
    try {
      consumers_[consumer](view_of(part.bytes));
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    lock.lock();
    ++next_[consumer];
    --part.pending;
    // Each consumer takes the parts in order, so they are done with in order.
    while (!parts_.empty() && parts_.front().pending == 0) {
      spare_.push_back(std::move(parts_.front().bytes));
      parts_.pop_front();
      ++front_number_;
    }
    changed_.notify_all();
  }
}

template class Pipeline<std::vector<unsigned char>>;
template class Pipeline<std::string>;

}  // namespace trewint
