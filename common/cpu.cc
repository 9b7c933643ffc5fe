#include "common/cpu.h"

#include <algorithm>
#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace common {
namespace {

bool avx2_supported() {
#ifdef COMMON_HAVE_AVX2
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool sha_extensions_supported() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9);
  const bool sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
#else
  return false;
#endif
}

// A processor feature that is used where the processor has it, unless a
// test has turned it off.
class Feature {
 public:
  explicit Feature(bool supported) : supported_(supported), on_(supported) {}
  bool on() const { return on_.load(std::memory_order_relaxed); }
  void set(bool on) { on_.store(on && supported_); }

 private:
  const bool supported_;
  std::atomic<bool> on_;
};

Feature& avx2() {
  static Feature feature(avx2_supported());
  return feature;
}

Feature& sha_extensions() {
  static Feature feature(sha_extensions_supported());
  return feature;
}

}  // namespace

bool use_avx2() { return avx2().on(); }

void set_use_avx2(bool on) { avx2().set(on); }

bool use_sha_extensions() { return sha_extensions().on(); }

void set_use_sha_extensions(bool on) { sha_extensions().set(on); }

unsigned worker_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

}  // namespace common
