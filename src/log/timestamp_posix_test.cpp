/*
 * Checks the RFC 3339 text for given offsets, and the local offset read from the process time
 * zone. The second test changes TZ for the whole process and puts it back afterwards.
 */
#include "log/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kestrel::log {
namespace {

using namespace std::chrono;

// 2024-03-05T23:30:45.750Z
const platform::clock::TimePoint kInstant =
    sys_days{year{2024} / 3 / 5} + 23h + 30min + 45s + 750ms;

struct Rfc3339Case {
  platform::clock::TimePoint at;
  seconds offset;
  const char* want;
};

TEST(Rfc3339SecondsTest, WholeSecondsInTheGivenOffset) {
  // Offsets are picked to cross date lines: 23:30:45 plus one hour falls on 6 March, and 00:30 on
  // New Year's Day minus one hour falls in 2023.
  const Rfc3339Case cases[] = {
      {platform::clock::TimePoint{}, 0s, "1970-01-01T00:00:00Z"},
      {kInstant, 0s, "2024-03-05T23:30:45Z"},
      {kInstant, 1h, "2024-03-06T00:30:45+01:00"},
      {kInstant, -(5h + 30min), "2024-03-05T18:00:45-05:30"},
      {kInstant, 14h, "2024-03-06T13:30:45+14:00"},
      {sys_days{year{2024} / 1 / 1} + 30min, -1h, "2023-12-31T23:30:00-01:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339Seconds({c.at, c.offset}), c.want);
}

struct ZoneCase {
  const char* tz;  // POSIX TZ: the offset is written west of UTC
  seconds want;
};

TEST(LocalZoneOffsetTest, FollowsTheProcessTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv.
  const std::string restore = saved ? saved : "";
  const ZoneCase cases[] = {
      {"UTC0", 0s},
      {"AAA-2", 2h},
      {"BBB+5:30", -(5h + 30min)},
      {"CCC-14", 14h},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // localtime_r need not notice a changed TZ by itself.
    tzset();
    EXPECT_EQ(localZoneOffset(kInstant), c.want) << c.tz;
  }
  if (saved) {
    setenv("TZ", restore.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace kestrel::log
