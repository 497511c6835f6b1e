/*
 * Pins down the format of temporary names, the strict reading back of the pid, and the age at
 * which a temporary counts as abandoned. No file is made: names and times are plain values.
 */
#include "platform/files/temporary_names.h"

#include <gtest/gtest.h>

namespace kestrel::platform::files {
namespace {

TEST(TemporaryNames, TheNameCarriesThePidAndTheNumber) {
  EXPECT_EQ(temporaryName("/h/.tarvex-cli/credentials", 4321, 77),
            "/h/.tarvex-cli/credentials.tmp-4321-77");
}

TEST(TemporaryNames, OnlyTheExactPatternOfTheFileGivesAPid) {
  // The long row of nines is refused for overflow, "+4321" because only digits count.
  struct Case {
    std::string_view name;
    std::optional<unsigned long> pid;
  } cases[] = {
      {"credentials.tmp-4321-77", 4321},
      {"credentials.tmp-1-0", 1},
      {"credentials.tmp-4321-", std::nullopt},
      {"credentials.tmp-4321", std::nullopt},
      {"credentials.tmp--77", std::nullopt},
      {"credentials.tmp-0-77", std::nullopt},
      {"credentials.tmp-4321-77x", std::nullopt},
      {"credentials.tmp-4321-77-1", std::nullopt},
      {"credentials.tmp-+4321-77", std::nullopt},
      {"credentials.tmp-4321--77", std::nullopt},
      {"credentials.tmp-99999999999999999999999-1", std::nullopt},
      {"credentials", std::nullopt},
      {"credentials.old-4321-77", std::nullopt},
      {"other.tmp-4321-77", std::nullopt},
      {"xcredentials.tmp-4321-77", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(temporaryPid(c.name, "credentials"), c.pid) << c.name;
}

TEST(TemporaryNames, OnlyATemporaryUntouchedForMoreThanTenMinutesCountsAsLeft) {
  using namespace std::chrono_literals;
  // A fixed moment, 50 years of 365 days after the clock's epoch, keeps the results free of the
  // real clock.
  const std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 50)};
  struct Case {
    std::chrono::system_clock::duration age;  // before now
    bool left;
  } cases[] = {
      {0s, false},          {1ms, false},       {9min + 59s, false}, {10min, false},
      {10min + 1ms, true},  {10min + 1s, true}, {30 * 24h, true},    {-1s, false},
      {-10min - 1s, false}, {-30 * 24h, false},
  };
  for (const auto& c : cases) {
    // A negative age puts the change after `now`; exactly ten minutes is not yet enough, one
    // millisecond more is.
    EXPECT_EQ(untouchedLongEnough(now - c.age, now), c.left) << c.age.count();
  }
}

}  // namespace
}  // namespace kestrel::platform::files
