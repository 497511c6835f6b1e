// RFC 3339 date-times, as JSON records carry them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform::json {

// An instant with the zone offset it was written with, so that writing it
// again gives the same form. Default: 0001-01-01T00:00:00Z, which also
// stands for "no date-time" in records.
struct DateTime {
  std::chrono::sys_seconds utc{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
  std::int32_t nanoseconds = 0;    // 0 to 999999999
  std::int32_t offsetMinutes = 0;  // east of UTC

  bool operator==(const DateTime&) const = default;
};

// A date-time kept as the text it was written in, once it has been found to
// be one (parseDateTime): for a record that passes the value on rather than
// computing with it. Empty when the member was absent; null leaves it as it
// was, as it does a DateTime.
struct DateTimeText {
  std::string text;

  bool operator==(const DateTimeText&) const = default;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", with upper-case "T" and
// "Z", every field in range (no leap second), one fraction digit or more,
// those past nanoseconds dropped (not rounded).
std::optional<DateTime> parseDateTime(std::string_view text);
// Whether parseDateTime reads the text, without making the instant.
bool isDateTime(std::string_view text);

// The same form, the fraction without trailing zeros, "Z" for offset zero.
std::string formatDateTime(const DateTime& value);

}  // namespace kestrel::platform::json
