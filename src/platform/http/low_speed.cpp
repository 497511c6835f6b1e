/*
 * Judges an exchange window by window: tooSlow adds up the bytes and moves the window on, and
 * failsBy reads the same state.
 */
#include "platform/http/low_speed.h"

namespace kestrel::platform::http {
namespace {

constexpr std::size_t kWindowBytes =
    kLowSpeedBytes * static_cast<std::size_t>(kLowSpeedWindow.count());

}  // namespace

std::string lowSpeedText() {
  return "Operation too slow. Less than " + std::to_string(kLowSpeedBytes) +
         " bytes/sec transferred the last " + std::to_string(kLowSpeedWindow.count()) + " seconds";
}

bool LowSpeedCheck::tooSlow(std::size_t bytes, Clock::time_point now) {
  // Ended windows are judged before the new bytes count. At 130 s, a full first window passes,
  // then the empty second one fails.
  while (now > windowEnd_) {
    if (received_ < kWindowBytes) return true;
    windowEnd_ += kLowSpeedWindow;
    received_ = 0;
  }
  received_ += bytes;
  // Bytes seen at the very end of a window still arrived within it.
  return now == windowEnd_ && received_ < kWindowBytes;
}

LowSpeedCheck::Clock::time_point LowSpeedCheck::failsBy() const {
  return received_ < kWindowBytes ? windowEnd_ : windowEnd_ + kLowSpeedWindow;
}

}  // namespace kestrel::platform::http
