/*
 * Reads the system clock as whole seconds or milliseconds since the epoch, and turns such a
 * millisecond count into UTC text.
 */
#include "time_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kestrel::sandbox {

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string rfc3339(std::int64_t millisecondsSinceEpoch) {
  // 1675418400007 splits into 1675418400 seconds and a rest of 7, printed as ".007".
  std::time_t seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
  std::tm utc{};
  // Fills the local struct, so concurrent calls share no buffer.
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millisecondsSinceEpoch % 1000));
  return text;
}

}  // namespace kestrel::sandbox
