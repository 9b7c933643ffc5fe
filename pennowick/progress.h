// A one-line progress meter on standard error for long scans: percent of
// the file, speed and hits so far.  It appears only when standard error is
// a terminal and the scan has run for more than a second, and is erased
// when the scan ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace pennowick {

class ProgressMeter {
 public:
  // `total` is the size of the file in bytes, when known.
  explicit ProgressMeter(std::optional<unsigned long long> total);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // `done` bytes have been read and `hits` found.  Cheap when nothing is to
  // be shown.
  void update(unsigned long long done, size_t hits);
  // Erases the meter, if shown.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::optional<unsigned long long> total_;
  Clock::time_point start_;
  Clock::time_point next_draw_;
  size_t shown_ = 0;  // width of the line on screen, 0 when none
};

}  // namespace pennowick
