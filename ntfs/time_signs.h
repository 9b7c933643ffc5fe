// Signs that a file's time stamps were tampered with or that it was
// copied, read from its $STANDARD_INFORMATION and $FILE_NAME times.
#pragma once

#include <cstdint>

#include "ntfs/record.h"

namespace trewint {

enum class Sign {
  kUnknown,  // a time it needs is missing (zero, or none at all)
  kFalse,
  kTrue,
};

struct TimeSigns {
  // The $STANDARD_INFORMATION created time is earlier than the name's
  // $FILE_NAME created time: times set back by a tool, which seldom
  // touches the $FILE_NAME ones.
  Sign si_before_fn = Sign::kUnknown;
  // The $STANDARD_INFORMATION created or modified time is a whole second,
  // which NTFS itself seldom writes.  Known when either is there.
  Sign no_fractions = Sign::kUnknown;
  // The $STANDARD_INFORMATION modified time is earlier than its created
  // time, as a copy keeps its source's modified time.
  Sign copied = Sign::kUnknown;
};

// The signs of one name of a file: `si_times` are its
// $STANDARD_INFORMATION times (created, modified, changed, accessed; null
// when it has none), `name` its $FILE_NAME (null when it has none).  A time
// that is zero, or after the year 9999, counts as missing.
TimeSigns time_signs(const uint64_t* si_times, const NameAttribute* name);

}  // namespace trewint
