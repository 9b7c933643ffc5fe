/*
 * Derives three signs from raw time counts, each judged on its own, so that a missing time leaves
 * unknown only the signs that need it.
 */
#include "ntfs/time_signs.h"

#include "ntfs/file_time.h"

namespace trewint {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000;

Sign sign(bool value) { return value ? Sign::kTrue : Sign::kFalse; }

}  // namespace

TimeSigns time_signs(const uint64_t* si_times, const NameAttribute* name) {
  TimeSigns signs;
  if (!si_times) return signs;
  const uint64_t created = si_times[0];
  const uint64_t modified = si_times[1];
  const bool has_created = is_listed_time(created);
  const bool has_modified = is_listed_time(modified);
  if (has_created && name && is_listed_time(name->times[0])) {
    signs.si_before_fn = sign(created < name->times[0]);
  }
  // One whole-second time is enough. The presence checks matter because a missing time of zero
  // would also leave no remainder.
  if (has_created || has_modified) {
    signs.no_fractions =
        sign((has_created && created % kTicksPerSecond == 0) ||
             (has_modified && modified % kTicksPerSecond == 0));
  }
  if (has_created && has_modified) signs.copied = sign(modified < created);
  return signs;
}

}  // namespace trewint
