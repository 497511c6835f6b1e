#include "log/timestamp.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kestrel::log {

std::chrono::seconds localZoneOffset(platform::clock::TimePoint at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  std::tm utc{};
  {
    // localtime and gmtime share static buffers; this lock keeps our own calls apart.
    static std::mutex buffers;
    std::lock_guard lock(buffers);
    const std::tm* l = std::localtime(&t);
    if (l == nullptr) return std::chrono::seconds(0);
    local = *l;  // copied before gmtime reuses the buffer
    const std::tm* u = std::gmtime(&t);
    if (u == nullptr) return std::chrono::seconds(0);
    utc = *u;
  }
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
