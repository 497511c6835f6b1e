// The time an entry is written, with the zone offset it is shown in.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/clock/clock.h"

namespace kestrel::log {

struct Timestamp {
  platform::clock::TimePoint at;
  std::chrono::seconds offset{0};  // east of UTC
};

// The zone offset to show an instant in; injectable so that tests need not
// depend on the machine's time zone.
using ZoneOffset = std::function<std::chrono::seconds(platform::clock::TimePoint)>;

// The offset of the machine's local time zone at `at`, 0 when it cannot be told.
std::chrono::seconds localZoneOffset(platform::clock::TimePoint at);

// RFC 3339 to whole seconds in the timestamp's offset: "2024-03-05T14:07:09+01:00",
// "Z" for a zero offset. Fractions of a second are dropped, not rounded.
std::string rfc3339Seconds(const Timestamp& t);

}  // namespace kestrel::log
