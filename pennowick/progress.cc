#include "pennowick/progress.h"

#include <cstdio>
#include <string>

#include "common/terminal.h"

namespace pennowick {

ProgressMeter::ProgressMeter(std::optional<unsigned long long> total)
    : enabled_(common::stderr_is_terminal()),
      total_(total),
      start_(Clock::now()),
      next_draw_(start_ + std::chrono::seconds(1)) {}

ProgressMeter::~ProgressMeter() { finish(); }

void ProgressMeter::update(unsigned long long done, size_t hits) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (now < next_draw_) return;
  next_draw_ = now + std::chrono::milliseconds(250);
  double seconds = std::chrono::duration<double>(now - start_).count();
  char text[128];
  int len;
  double mb = static_cast<double>(done) / 1e6;
  double mb_per_s = seconds > 0 ? mb / seconds : 0;
  if (total_ && *total_ > 0) {
    double percent =
        100.0 * static_cast<double>(done) / static_cast<double>(*total_);
    if (percent > 100) percent = 100;
    len = std::snprintf(text, sizeof text, "%5.1f%%  %.0f MB/s  %zu hits",
                        percent, mb_per_s, hits);
  } else {
    len = std::snprintf(text, sizeof text, "%.0f MB  %.0f MB/s  %zu hits", mb,
                        mb_per_s, hits);
  }
  if (len <= 0) return;
  std::string line = "\r";
  line.append(text, static_cast<size_t>(len));
  // Blank out what is left of a longer earlier line.
  if (shown_ > static_cast<size_t>(len)) {
    line.append(shown_ - static_cast<size_t>(len), ' ');
  }
  common::write_stderr(line);
  shown_ = std::max(shown_, static_cast<size_t>(len));
}

void ProgressMeter::finish() {
  if (shown_ == 0) return;
  common::write_stderr("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

}  // namespace pennowick
