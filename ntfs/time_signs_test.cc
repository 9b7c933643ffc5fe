/*
 * Runs time_signs over a table of times, most of them a tick or so from where a sign changes, and
 * compares the signs as text, an unknown one being the empty string.
 */
#include "ntfs/time_signs.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace trewint {
namespace {

constexpr uint64_t kSecond = 10000000;
// 2020-07-25 12:25:52 UTC as a FILETIME: a whole second.
constexpr uint64_t kWhole = 132401535520000000ull;
constexpr uint64_t kYear10000 = 2650467744000000000ull;

const char* text(Sign s) {
  return s == Sign::kTrue ? "True" : s == Sign::kFalse ? "False" : "";
}

TEST(TimeSignsTest, EachSignAtItsEdges) {
  // The fraction is far from both ends of its second, so t - 1 and t + 1 still have one and the
  // tick rows change only the comparisons.
  constexpr uint64_t t = kWhole + 3989637;  // with a fraction
  // In the rows with kWhole + kSecond, the modified time is later than t, which lies less than a
  // second after kWhole, so `copied` stays False.
  const struct {
    const char* what;
    bool has_si;
    uint64_t created, modified;
    std::optional<uint64_t> fn_created;  // none: no $FILE_NAME
    const char* si_before_fn;
    const char* no_fractions;
    const char* copied;
  } cases[] = {
      {"all equal", true, t, t, t, "False", "False", "False"},
      {"si created a tick before fn", true, t - 1, t, t, "True", "False",
       "False"},
      {"si created a tick after fn", true, t + 1, t, t, "False", "False",
       "True"},
      {"modified a tick before created", true, t, t - 1, t, "False", "False",
       "True"},
      {"modified a tick after created", true, t, t + 1, t, "False", "False",
       "False"},
      {"created a whole second", true, kWhole, t, t, "True", "True", "False"},
      {"modified a whole second", true, t, kWhole + kSecond, t, "False", "True",
       "False"},
      {"a tick past a whole second", true, kWhole + 1, kWhole + kSecond - 1,
       kWhole + 1, "False", "False", "False"},
      {"no $STANDARD_INFORMATION", false, 0, 0, t, "", "", ""},
      {"no $FILE_NAME", true, t, t, std::nullopt, "", "False", "False"},
      {"fn created zero", true, t, t, 0, "", "False", "False"},
      {"si created zero", true, 0, t, t, "", "False", ""},
      {"si modified zero, created whole", true, kWhole, 0, t, "True", "True",
       ""},
      {"both si times zero", true, 0, 0, t, "", "", ""},
      {"si created past 9999", true, kYear10000, t, t, "", "False", ""},
  };
  for (const auto& c : cases) {
    // The last two times are only filler, as time_signs reads just the created and modified ones.
    const uint64_t si[4] = {c.created, c.modified, t, t};
    NameAttribute name;
    // The 0 put in for an absent value is not seen by time_signs, which gets a null name in that
    // case; this keeps the row without a $FILE_NAME apart from the one whose created time is zero.
    name.times[0] = c.fn_created.value_or(0);
    const TimeSigns signs =
        time_signs(c.has_si ? si : nullptr, c.fn_created ? &name : nullptr);
    EXPECT_STREQ(text(signs.si_before_fn), c.si_before_fn) << c.what;
    EXPECT_STREQ(text(signs.no_fractions), c.no_fractions) << c.what;
    EXPECT_STREQ(text(signs.copied), c.copied) << c.what;
  }
}

}  // namespace
}  // namespace trewint
