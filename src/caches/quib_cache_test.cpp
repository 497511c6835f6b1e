/*
 * Tests the cache through a Fixture that supplies a hand-driven clock and a logger writing into a
 * vector, so expiry over hours or years is checked without waiting and log lines are compared
 * exactly. Lifetimes and setters are covered by tables of cases, each run on a fresh Fixture. The
 * last two tests use real threads and real time instead, for the shared creation of the store and
 * for the end of its cleaner.
 */
#include "caches/quib_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "log/formatter.h"

namespace kestrel::caches {
namespace {

using namespace std::chrono_literals;
using platform::clock::ManualClock;
using platform::store::kNoExpiry;
using platform::store::Lifetime;

const platform::clock::TimePoint kStart = platform::clock::TimePoint{} + 1000h;

// Writes "<level> <message>" so that tests see exactly what the setters say.
class LevelAndMessage final : public log::Formatter {
 public:
  // Leaves out everything but level and message, so the expected lines need no time stamp.
  std::string format(const log::Record& r) const override {
    return std::string(log::levelName(r.level)) + " " + r.message;
  }
};

// The logger's sink captures this, so a Fixture must stay where it was built: lines logged through
// a copy or a moved one would still go to the first object's vector.
struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart);
  std::vector<std::string> lines;
  std::unique_ptr<QuibCache> cache;

  explicit Fixture(std::string name = "publicKey") {
    auto log = std::make_shared<const log::Logger>(log::LoggerSettings{
        .out = [this](std::string_view s) { lines.emplace_back(s); },
        .format = std::make_shared<const LevelAndMessage>(),
        .threshold = log::Level::kInfo,
    });
    cache = NewQuibCache(std::move(name), CacheServices{.clock = clock, .log = log});
  }

  // Turns the pair into an optional, which keeps a miss apart from a hit on an empty value, and
  // checks on each miss that the value part is empty.
  std::optional<std::string> lookUp(std::string_view key) {
    auto [value, found] = cache->CacheLookUp(key);
    if (!found) {
      EXPECT_EQ(value, "");
      return std::nullopt;
    }
    return value;
  }
};

TEST(QuibCacheTest, StartsWithBothTimesZeroAndNoStore) {
  Fixture f("customer");
  EXPECT_EQ(f.cache->GetName(), "customer");
  EXPECT_EQ(f.cache->GetCachePurgeTime(), 0);
  EXPECT_EQ(f.cache->GetCacheExpiryTime(), 0);
  EXPECT_FALSE(f.cache->HasStore());
}

TEST(QuibCacheTest, FirstLookUpMissesAndLeavesAStore) {
  Fixture f;
  EXPECT_EQ(f.lookUp("k"), std::nullopt);
  EXPECT_TRUE(f.cache->HasStore());
  EXPECT_EQ(f.lookUp("k"), std::nullopt);  // an ordinary miss from the store now
}

struct LifetimeCase {
  const char* name;
  std::function<void(QuibCache&)> setUp;  // before first use
  Lifetime lifetime;
  std::chrono::nanoseconds foundUntil;  // nanoseconds::max(): never expires
};

class LifetimeTest : public testing::TestWithParam<LifetimeCase> {};

// The expiry instant itself still counts as live. With foundUntil at 5min the entry is found after
// exactly 5 minutes and is gone one nanosecond later.
TEST_P(LifetimeTest, EntryIsServedUntilItsExpiryInstant) {
  const auto& c = GetParam();
  Fixture f;
  c.setUp(*f.cache);
  f.cache->CachePopulate("https://login.example", "PEM", c.lifetime);
  // Permanent entries are tried at 1000000 hours, about 114 years. Advancing by nanoseconds::max()
  // itself could overflow the clock, which already starts 1000 hours in.
  if (c.foundUntil == std::chrono::nanoseconds::max()) {
    f.clock->advance(1000000h);
    EXPECT_EQ(f.lookUp("https://login.example"), "PEM");
    return;
  }
  f.clock->advance(c.foundUntil);
  EXPECT_EQ(f.lookUp("https://login.example"), "PEM");
  f.clock->advance(1ns);
  EXPECT_EQ(f.lookUp("https://login.example"), std::nullopt);
}

// A lifetime of 0ns takes the default, so with an expiry time of 5 the entry lasts 5 minutes,
// while 1h or -1ns of its own overrides that. Expiry times of -5 and INT64_MAX both leave the
// entry alive at the far end. The case names become test names, where googletest accepts no spaces
// or dashes.
INSTANTIATE_TEST_SUITE_P(
    Lifetimes, LifetimeTest,
    testing::Values(LifetimeCase{"DefaultWithNoExpiryTimeIsForever", [](QuibCache&) {}, 0ns,
                                 std::chrono::nanoseconds::max()},
                    LifetimeCase{"OwnLifetimeOf1440Minutes", [](QuibCache&) {}, 1440min, 24h},
                    LifetimeCase{"ExpiryTimeSetBeforeFirstUse",
                                 [](QuibCache& c) { c.SetCacheExpiryTime(5); }, 0ns, 5min},
                    LifetimeCase{"OwnLifetimeBeatsExpiryTime",
                                 [](QuibCache& c) { c.SetCacheExpiryTime(5); }, 1h, 1h},
                    LifetimeCase{"NegativeLifetimeIsPermanent",
                                 [](QuibCache& c) { c.SetCacheExpiryTime(5); }, -1ns,
                                 std::chrono::nanoseconds::max()},
                    LifetimeCase{"NegativeExpiryTimeIsForever",
                                 [](QuibCache& c) { c.SetCacheExpiryTime(-5); }, 0ns,
                                 std::chrono::nanoseconds::max()},
                    LifetimeCase{"HugeExpiryTimeDoesNotWrap",
                                 [](QuibCache& c) { c.SetCacheExpiryTime(INT64_MAX); }, 0ns,
                                 std::chrono::nanoseconds::max()}),
    [](const auto& info) { return info.param.name; });

TEST(QuibCacheTest, ExpiryTimeSetAfterFirstUseChangesOnlyTheField) {
  Fixture f;
  EXPECT_EQ(f.lookUp("k"), std::nullopt);  // makes the store with no default lifetime
  f.cache->SetCacheExpiryTime(5);
  EXPECT_EQ(f.cache->GetCacheExpiryTime(), 5);
  EXPECT_EQ(f.lines,
            std::vector<std::string>{
                "info Cache expiry time set for cache: publicKey has been set to 5 minutes"});
  // 0ns asks for the store's default, which was fixed as "none" at the first lookup. Had the new 5
  // minutes reached the store, the entry would be gone after the advance below.
  f.cache->CachePopulate("k", "v", 0ns);
  f.clock->advance(1000000h);
  EXPECT_EQ(f.lookUp("k"), "v");
}

struct SetterCase {
  const char* name;
  std::function<void(QuibCache&)> set;
  std::function<std::int64_t(const QuibCache&)> get;
  std::int64_t want;
  const char* line;
};

class SetterTest : public testing::TestWithParam<SetterCase> {};

// Comparing the whole vector proves that exactly one line was written. The last check shows that a
// setter alone does not make the store, so further settings can still take effect.
TEST_P(SetterTest, SetsTheFieldAndWritesOneInfoLine) {
  const auto& c = GetParam();
  Fixture f;
  c.set(*f.cache);
  EXPECT_EQ(c.get(*f.cache), c.want);
  EXPECT_EQ(f.lines, std::vector<std::string>{c.line});
  EXPECT_FALSE(f.cache->HasStore());
}

// The negative case shows that the field and the log line keep the number as given, without
// raising it to 0.
INSTANTIATE_TEST_SUITE_P(
    Setters, SetterTest,
    testing::Values(
        SetterCase{"PurgeTime", [](QuibCache& c) { c.SetCachePurgeTime(10); },
                   [](const QuibCache& c) { return c.GetCachePurgeTime(); }, 10,
                   "info Cache purge time set for cache: publicKey has been set to 10 minutes"},
        SetterCase{"NegativePurgeTime", [](QuibCache& c) { c.SetCachePurgeTime(-3); },
                   [](const QuibCache& c) { return c.GetCachePurgeTime(); }, -3,
                   "info Cache purge time set for cache: publicKey has been set to -3 minutes"},
        SetterCase{"ExpiryTime", [](QuibCache& c) { c.SetCacheExpiryTime(1440); },
                   [](const QuibCache& c) { return c.GetCacheExpiryTime(); }, 1440,
                   "info Cache expiry time set for cache: publicKey has been set to 1440 "
                   "minutes"}),
    [](const auto& info) { return info.param.name; });

// At 2 minutes the first entry's 1min would have run out, so finding "new" shows that the lifetime
// was replaced along with the value. The 48 hours after that go past the second entry's 24, which
// shows the same for kNoExpiry.
TEST(QuibCacheTest, SecondPopulateReplacesValueAndLifetime) {
  Fixture f;
  f.cache->CachePopulate("k", "old", 1min);
  f.cache->CachePopulate("k", "new", 1440min);
  f.clock->advance(2min);
  EXPECT_EQ(f.lookUp("k"), "new");
  f.cache->CachePopulate("k", "newest", kNoExpiry);
  f.clock->advance(48h);
  EXPECT_EQ(f.lookUp("k"), "newest");
}

// Eight threads race to make the store. If two of them each made one, the later store would
// replace the earlier and lose its value, so finding all eight keys shows that there was one.
TEST(QuibCacheTest, ConcurrentFirstUsesShareOneStore) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&f, t] { f.cache->CachePopulate(std::to_string(t), "v", 0ns); });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(f.lookUp(std::to_string(t)), "v") << t;
}

TEST(QuibCacheTest, PurgeTimeStartsACleanerThatStopsWithTheCache) {
  Fixture f;
  f.cache->SetCachePurgeTime(10);
  // Real time, not the manual clock: what is measured is how long destroying the cache blocks.
  const auto started = std::chrono::steady_clock::now();
  // The insertion is what makes the store, and with it the cleaner; without it, reset would have
  // nothing to stop.
  f.cache->CachePopulate("k", "v", 1min);
  f.cache.reset();  // must not wait out the ten minutes
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace kestrel::caches
