#include "platform/files/temporary_names.h"

#include <gtest/gtest.h>

namespace kestrel::platform::files {
namespace {

TEST(TemporaryNames, TheNameCarriesThePidAndTheNumber) {
  EXPECT_EQ(temporaryName("/h/.tarvex-cli/credentials", 4321, 77),
            "/h/.tarvex-cli/credentials.tmp-4321-77");
}

TEST(TemporaryNames, OnlyTheExactPatternOfTheFileGivesAPid) {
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

}  // namespace
}  // namespace kestrel::platform::files
