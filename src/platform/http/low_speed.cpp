#include "platform/http/low_speed.h"

namespace kestrel::platform::http {

std::string lowSpeedText() {
  return "Operation too slow. Less than " + std::to_string(kLowSpeedBytes) +
         " bytes/sec transferred the last " + std::to_string(kLowSpeedWindow.count()) + " seconds";
}

bool LowSpeedCheck::tooSlow(std::size_t bytes, Clock::time_point now) {
  received_ += bytes;
  if (now - windowStart_ < kLowSpeedWindow) return false;
  const auto wanted = kLowSpeedBytes * static_cast<std::size_t>(kLowSpeedWindow.count());
  if (received_ < wanted) return true;
  windowStart_ = now;
  received_ = 0;
  return false;
}

}  // namespace kestrel::platform::http
