#include "log/timestamp.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kestrel::log {

namespace {

// The reentrant conversions: no shared buffer to guard, and (unlike
// std::localtime, which glibc has look at the zone file again on every call)
// no system call per entry once the zone is known.
bool brokenDown(std::time_t t, std::tm& local, std::tm& utc) {
#ifdef _WIN32
  return localtime_s(&local, &t) == 0 && gmtime_s(&utc, &t) == 0;
#else
  return localtime_r(&t, &local) != nullptr && gmtime_r(&t, &utc) != nullptr;
#endif
}

}  // namespace

std::chrono::seconds localZoneOffset(platform::clock::TimePoint at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  std::tm utc{};
  if (!brokenDown(t, local, utc)) return std::chrono::seconds(0);
  long long seconds = (local.tm_hour - utc.tm_hour) * 3600LL + (local.tm_min - utc.tm_min) * 60LL +
                      (local.tm_sec - utc.tm_sec);
  // The two broken-down times are at most one calendar day apart.
  const auto dayOf = [](const std::tm& tm) { return tm.tm_year * 1000LL + tm.tm_yday; };
  if (dayOf(local) > dayOf(utc)) seconds += 86400;
  if (dayOf(local) < dayOf(utc)) seconds -= 86400;
  return std::chrono::seconds(seconds);
}

std::string rfc3339Seconds(const Timestamp& t) {
  using namespace std::chrono;
  const auto shown = floor<seconds>(t.at) + t.offset;
  const auto day = floor<days>(shown);
  const year_month_day date{day};
  const hh_mm_ss time{shown - day};
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                        unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                        int(time.minutes().count()), int(time.seconds().count()));
  if (t.offset == seconds(0)) {
    std::snprintf(text + n, sizeof text - n, "Z");
  } else {
    const long long minutes = std::llabs(t.offset.count()) / 60;
    std::snprintf(text + n, sizeof text - n, "%c%02lld:%02lld", t.offset.count() < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
  }
  return text;
}

}  // namespace kestrel::log
