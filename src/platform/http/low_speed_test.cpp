#include "platform/http/low_speed.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::platform::http {
namespace {

using std::chrono::seconds;

TEST(LowSpeedCheckTest, FailsOnlyAfterAWholeSlowWindow) {
  struct Read {
    int at;  // seconds after the start
    std::size_t bytes;
  };
  struct Case {
    std::string name;
    std::vector<Read> reads;
    int failsAt;  // index of the read that fails; -1: none
  };
  const std::size_t windowBytes = kLowSpeedBytes * 60;
  const std::vector<Case> cases = {
      {"a short answer, done in a second", {{0, 0}, {1, 10}}, -1},
      {"silent for 59 s, then the answer", {{59, 300}}, -1},
      {"a byte a second", {{1, 1}, {30, 1}, {59, 1}, {60, 1}}, 3},
      {"just enough in the first window", {{30, windowBytes - 1}, {60, 1}, {61, 0}}, -1},
      {"fast, then a trickle through the next window",
       {{10, windowBytes}, {60, 0}, {90, 1}, {119, 1}, {120, 1}},
       4},
      {"fast and steady", {{60, windowBytes}, {120, windowBytes}, {180, windowBytes}}, -1},
  };
  const auto start = LowSpeedCheck::Clock::time_point{} + seconds(1000);
  for (const auto& c : cases) {
    LowSpeedCheck check(start);
    int failed = -1;
    for (std::size_t i = 0; i < c.reads.size() && failed < 0; ++i) {
      if (check.tooSlow(c.reads[i].bytes, start + seconds(c.reads[i].at))) {
        failed = static_cast<int>(i);
      }
    }
    EXPECT_EQ(failed, c.failsAt) << c.name;
  }
  EXPECT_EQ(lowSpeedText(),
            "Operation too slow. Less than 1024 bytes/sec transferred the last 60 seconds");
}

}  // namespace
}  // namespace kestrel::platform::http
