#include "common/cpu.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace common {
namespace {

bool avx2_supported() {
#ifdef COMMON_HAVE_AVX2
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<bool>& avx2_on() {
  static std::atomic<bool> on(avx2_supported());
  return on;
}

}  // namespace

bool use_avx2() { return avx2_on().load(std::memory_order_relaxed); }

void set_use_avx2(bool on) { avx2_on().store(on && avx2_supported()); }

unsigned worker_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

}  // namespace common
