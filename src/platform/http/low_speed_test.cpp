/*
 * Drives LowSpeedCheck through tables of reads at made-up times, so no test has to wait. The first
 * test looks for the read at which the check first fails, the second compares failsBy with the
 * moment a silent exchange really fails, and the last pins the failure's wording.
 */
#include "platform/http/low_speed.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::platform::http {
namespace {

using std::chrono::seconds;

const std::size_t kWindowBytes = kLowSpeedBytes * 60;
// Any start would do, since the check only compares times with one another and adds whole windows
// to them.
const auto kStart = LowSpeedCheck::Clock::time_point{} + seconds(1000);

struct Read {
  int at;  // seconds after the request went out
  std::size_t bytes;
};

TEST(LowSpeedCheckTest, JudgesEachWholeWindowOnItsOwn) {
  struct Case {
    std::string name;
    std::vector<Read> reads;
    int failsAt;  // index of the read that fails; -1: none
  };
  // A window's due is 61440 bytes. Looked at each second, the 8 KiB bursts have brought 8192 by
  // second 60, so the read at index 4 fails; seen only as they come, the read at 100 s finds the
  // window that ended at 60 short, and index 1 fails.
  const std::vector<Case> cases = {
      {"a short answer, done in a second", {{0, 0}, {1, 10}}, -1},
      {"silent for 59 s, then the answer", {{59, 300}}, -1},
      {"silent for the whole first window", {{1, 0}, {30, 0}, {60, 0}}, 2},
      {"a byte a second", {{1, 1}, {30, 1}, {59, 1}, {60, 1}}, 3},
      {"just enough in the first window", {{30, kWindowBytes - 1}, {60, 1}, {61, 0}}, -1},
      {"fast, then a trickle through the next window",
       {{10, kWindowBytes}, {60, 0}, {90, 1}, {119, 1}, {120, 1}},
       4},
      {"fast and steady", {{60, kWindowBytes}, {120, kWindowBytes}, {180, kWindowBytes}}, -1},
      // Each burst would reset an average over the last few seconds.
      {"an 8 KiB burst every 50 s, looked at each second",
       {{1, 0}, {50, 8192}, {51, 0}, {59, 0}, {60, 0}},
       4},
      {"an 8 KiB burst every 50 s, seen only as it comes", {{50, 8192}, {100, 8192}}, 1},
      {"a whole window's worth every 50 s",
       {{50, kWindowBytes}, {100, kWindowBytes}, {150, kWindowBytes}, {200, kWindowBytes}},
       -1},
      {"a whole window's worth every 70 s: the first window had none", {{70, kWindowBytes}}, 0},
      {"plenty, seen only after two windows", {{130, 3 * kWindowBytes}}, 0},
      {"plenty in the first window, then nothing seen until the third",
       {{59, 3 * kWindowBytes}, {130, kWindowBytes}},
       1},
  };
  for (const auto& c : cases) {
    LowSpeedCheck check(kStart);
    int failed = -1;
    // Stops at the first failing read, so failsAt names that one and later reads are never made.
    for (std::size_t i = 0; i < c.reads.size() && failed < 0; ++i) {
      if (check.tooSlow(c.reads[i].bytes, kStart + seconds(c.reads[i].at))) {
        failed = static_cast<int>(i);
      }
    }
    EXPECT_EQ(failed, c.failsAt) << c.name;
  }
}

// A reader that waits until failsBy() and then looks, with nothing new, is
// told the exchange is too slow; looking a moment sooner, it is not.
TEST(LowSpeedCheckTest, FailsByIsTheEndOfTheFirstWindowStillShort) {
  struct Case {
    std::string name;
    std::vector<Read> reads;
    int failsBy;  // seconds after the request went out
  };
  const std::vector<Case> cases = {
      {"nothing yet", {}, 60},
      {"some of the first window's due", {{10, kWindowBytes - 1}}, 60},
      {"the first window's due", {{10, kWindowBytes}}, 120},
      {"the first window's due, a little of the second's", {{30, kWindowBytes}, {61, 5}}, 120},
      {"two windows' due", {{30, kWindowBytes}, {70, kWindowBytes}}, 180},
  };
  for (const auto& c : cases) {
    LowSpeedCheck check(kStart);
    // A read that already fails ends the test here, since failsBy is only worth comparing while
    // the exchange still stands.
    for (const Read& r : c.reads) ASSERT_FALSE(check.tooSlow(r.bytes, kStart + seconds(r.at)));
    EXPECT_EQ(check.failsBy(), kStart + seconds(c.failsBy)) << c.name;
    // tooSlow may move the window on, so the earlier look is made on a copy. With two windows'
    // due, a look at 179 s steps to the window ending at 180 and passes; the original, still at
    // 120, takes the same step at 180 and fails.
    LowSpeedCheck sooner = check;
    EXPECT_FALSE(sooner.tooSlow(0, check.failsBy() - seconds(1))) << c.name;
    EXPECT_TRUE(check.tooSlow(0, check.failsBy())) << c.name;
  }
}

// The numbers come from the constants, so changing either one fails this test as well.
TEST(LowSpeedCheckTest, FailureText) {
  EXPECT_EQ(lowSpeedText(),
            "Operation too slow. Less than 1024 bytes/sec transferred the last 60 seconds");
}

}  // namespace
}  // namespace kestrel::platform::http
