// The rule that makes a trickle a stall: an exchange fails once fewer than
// kLowSpeedBytes a second arrived over a whole kLowSpeedWindow. Windows
// follow one another from the moment the request went out, and each is
// judged on its own, so bursts between long pauses count for no more than
// they bring: an 8 KiB burst every 50 s fails at the end of the first
// window. An answer that completes sooner is never affected, however small.
// Both transports read their progress into it (libcurl's own low-speed
// check judges a moving average, which a burst now and then resets).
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

  // The request went out at `start`.
  explicit LowSpeedCheck(Clock::time_point start) : windowEnd_(start + kLowSpeedWindow) {}

  // Counts `bytes` that arrived since the last call, seen at `now` (calls
  // come in time order); true once a window has ended with fewer bytes
  // than the rate asks. Bytes seen after a window's end count for the
  // window they were seen in, so a caller that looks seldom is judged by
  // what it saw in time; a call with no bytes judges the windows ended by
  // `now`.
  bool tooSlow(std::size_t bytes, Clock::time_point now);

  // When the check fails unless more bytes arrive before: the end of this
  // window, or of the next when this one has had its due already. A reader
  // that blocks waits no longer than this.
  Clock::time_point failsBy() const;

 private:
  Clock::time_point windowEnd_;
  std::size_t received_ = 0;  // in the window that ends at windowEnd_
};

}  // namespace kestrel::platform::http
