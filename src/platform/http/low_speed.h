// The rule that makes a trickle a stall, for a transport that reads the
// body itself (WinHTTP; libcurl keeps the same rule as its low-speed limit):
// an exchange fails once it has moved fewer than kLowSpeedBytes a second
// over a whole kLowSpeedWindow. An answer that completes sooner is never
// affected, however small.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kestrel::platform::http {

inline constexpr std::size_t kLowSpeedBytes = 1024;
inline constexpr std::chrono::seconds kLowSpeedWindow{60};

// The failure's text, in libcurl's words.
std::string lowSpeedText();

class LowSpeedCheck {
 public:
  using Clock = std::chrono::steady_clock;

  // The exchange starts at `start`.
  explicit LowSpeedCheck(Clock::time_point start) : windowStart_(start) {}

  // Counts `bytes` received by `now`; true once a whole window has passed
  // with fewer bytes than the rate asks. Windows follow one another, so a
  // transfer that slows down fails within two windows.
  bool tooSlow(std::size_t bytes, Clock::time_point now);

 private:
  Clock::time_point windowStart_;
  std::size_t received_ = 0;
};

}  // namespace kestrel::platform::http
