/*
 * Exercises the expiring map mostly on a clock the tests move by hand, so that hours pass without
 * waiting. Where the cleaning interval is 0 no cleaner runs, and an expired entry goes missing
 * through the check in get() while it still counts in size(). The later tests start the cleaner:
 * one lets it remove an entry, one destroys the store while it waits, and one runs it beside four
 * threads that read and write.
 */
#include "platform/store/expiring_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gcc_restrict_warning.h"

namespace kestrel::platform::store {
namespace {

using namespace std::chrono_literals;
using clock::ManualClock;
using clock::TimePoint;

// Later than the epoch, so expiryAfter() makes its overflow check, which it skips for earlier
// instants.
const TimePoint kStart = TimePoint{} + 1000h;

struct ExpiryCase {
  const char* name;
  Lifetime defaultLifetime;
  Lifetime lifetime;
  std::chrono::nanoseconds elapsed;
  bool found;
};

class ExpiryTest : public testing::TestWithParam<ExpiryCase> {};

TEST_P(ExpiryTest, ServesUpToAndIncludingTheExpiryInstant) {
  const auto& c = GetParam();
  auto clock = std::make_shared<ManualClock>(kStart);
  ExpiringStore<std::string> store(c.defaultLifetime, 0ns, clock);
  store.set("k", "v", c.lifetime);
  // The system clock's tick may be coarser than a nanosecond, and chrono does not convert to a
  // coarser tick without a cast.
  clock->advance(std::chrono::duration_cast<std::chrono::system_clock::duration>(c.elapsed));
  const auto got = store.get("k");
  EXPECT_EQ(got.has_value(), c.found);
  if (c.found) {
    EXPECT_EQ(*got, "v");
  }
}

// The boundary cases lie one nanosecond apart: a one-minute entry is found at 1min and gone at
// 1min + 1ns. In the last case, on a clock that ticks in nanoseconds, kStart plus the lifetime
// would pass the largest instant; expiryAfter() holds it there, so the entry stays live.
INSTANTIATE_TEST_SUITE_P(
    Lifetimes, ExpiryTest,
    testing::Values(ExpiryCase{"OwnLifetimeBefore", 0ns, 1min, 59s, true},
                    ExpiryCase{"OwnLifetimeAtInstant", 0ns, 1min, 1min, true},
                    ExpiryCase{"OwnLifetimeJustAfter", 0ns, 1min, 1min + 1ns, false},
                    ExpiryCase{"DefaultLifetimeAtInstant", 5min, kDefaultLifetime, 5min, true},
                    ExpiryCase{"DefaultLifetimeAfter", 5min, kDefaultLifetime, 5min + 1ns, false},
                    ExpiryCase{"NoDefaultMeansForever", 0ns, kDefaultLifetime, 100000h, true},
                    ExpiryCase{"NegativeDefaultMeansForever", -1ns, kDefaultLifetime, 100000h,
                               true},
                    ExpiryCase{"NegativeLifetimeIgnoresDefault", 5min, kNoExpiry, 100000h, true},
                    ExpiryCase{"AnyNegativeLifetimeIsPermanent", 5min, -3h, 100000h, true},
                    ExpiryCase{"HugeLifetimeDoesNotWrap", 0ns, Lifetime::max(), 100000h, true}),
    [](const auto& info) { return info.param.name; });

TEST(ExpiringStoreTest, MissingKeyIsNotFound) {
  ExpiringStore<std::string> store(0ns, 0ns);
  EXPECT_FALSE(store.get("absent").has_value());
}

TEST(ExpiringStoreTest, SetReplacesValueAndLifetime) {
  auto clock = std::make_shared<ManualClock>(kStart);
  ExpiringStore<std::string> store(0ns, 0ns, clock);
  store.set("k", "first", 1min);
  store.set("k", "second", 10min);
  // Five minutes is past the first lifetime and within the second, so a lifetime left over from
  // the first set() would show as a missing entry.
  clock->advance(5min);
  EXPECT_EQ(store.get("k"), "second");
  store.set("k", "third", kNoExpiry);
  clock->advance(100000h);
  EXPECT_EQ(store.get("k"), "third");
  EXPECT_EQ(store.size(), 1u);
}

TEST(ExpiringStoreTest, RemoveExpiredKeepsLiveEntries) {
  auto clock = std::make_shared<ManualClock>(kStart);
  ExpiringStore<std::string> store(0ns, 0ns, clock);
  store.set("short", "a", 1min);
  store.set("long", "b", 1h);
  store.set("forever", "c", kNoExpiry);
  // Past the one-minute entry's expiry, but well before the one-hour entry's.
  clock->advance(2min);
  EXPECT_EQ(store.size(), 3u);  // expired but not yet removed
  store.removeExpired();
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.get("long"), "b");
  EXPECT_EQ(store.get("forever"), "c");
}

// The cleaner reads the clock from its own thread, so this clock must be safe to share.
class SharedClock final : public clock::Clock {
 public:
  explicit SharedClock(TimePoint t) : ticks_(t.time_since_epoch().count()) {}
  TimePoint now() const override { return TimePoint(TimePoint::duration(ticks_.load())); }
  // An atomic add: the cleaner reads the instant before the step or after it, with no lock needed.
  void advance(TimePoint::duration d) { ticks_ += d.count(); }

 private:
  std::atomic<TimePoint::duration::rep> ticks_;
};

TEST(ExpiringStoreTest, CleanerRemovesExpiredEntries) {
  auto clock = std::make_shared<SharedClock>(kStart);
  ExpiringStore<std::string> store(0ns, 5ms, clock);
  store.set("gone", "a", 1min);
  store.set("kept", "b", kNoExpiry);
  clock->advance(2min);
  // The wait is measured in real time, because the store's clock moves only through advance(). The
  // size is 2 until the cleaner runs, so the loop ends soon after its next run and the ten seconds
  // bound a failing test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (store.size() != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.get("kept"), "b");
}

TEST(ExpiringStoreTest, DestructionStopsALongWaitingCleanerAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  {
    // The cleaner is still in its first wait when the block ends. The destructor joins its thread,
    // so the time limit holds only if that wait is cut short.
    ExpiringStore<std::string> store(0ns, 24h);
    store.set("k", "v", 1min);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ExpiringStoreTest, ConcurrentSetsAndGetsSeeWholeValues) {
  ExpiringStore<std::string> store(0ns, 1ms);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 1000; ++i) {
        KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
        store.set("k" + std::to_string(i % 10), std::string(8, static_cast<char>('a' + t)), 1h);
        // Reads three keys ahead of the write, k3 while writing k0, so early reads may find
        // nothing yet.
        const auto got = store.get("k" + std::to_string((i + 3) % 10));
        KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
        if (got) {
          // Each writer stores eight copies of its own letter, so the length is 8 whichever thread
          // wrote last.
          EXPECT_EQ(got->size(), 8u);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // i % 10 gives the keys k0 to k9, and their one-hour lifetime keeps the cleaner from removing
  // them.
  EXPECT_EQ(store.size(), 10u);
}

}  // namespace
}  // namespace kestrel::platform::store
