/*
 * Pins the order in which homeDirectory() consults the environment: a non-empty HOME wins, then
 * USERPROFILE, and with neither the result is an empty string, which callers must be ready for.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>

namespace kestrel::platform::process {
namespace {

TEST(HomeDirectory, FallsBackToTheUserProfileWhenHomeIsUnsetOrEmpty) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string home;
  } cases[] = {
      {{{"HOME", "D:\\ann"}, {"USERPROFILE", "C:\\Users\\ann"}}, "D:\\ann"},
      {{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\ann"}}, "C:\\Users\\ann"},
      {{{"USERPROFILE", "C:\\Users\\ann"}}, "C:\\Users\\ann"},
      {{{"HOME", ""}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(homeDirectory(fixedEnvironment(c.env)), c.home);
}

}  // namespace
}  // namespace kestrel::platform::process
