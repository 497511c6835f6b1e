/*
 * Runs homeDirectory over fixed environments to show that USERPROFILE does not stand in for HOME
 * here, whether HOME is set, empty or missing.
 */
#include "platform/process/home_directory.h"

#include <gtest/gtest.h>

namespace kestrel::platform::process {
namespace {

TEST(HomeDirectory, IsHomeAlone) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string home;
  } cases[] = {
      {{{"HOME", "/home/ann"}, {"USERPROFILE", "/other"}}, "/home/ann"},
      {{{"HOME", ""}, {"USERPROFILE", "/other"}}, ""},
      {{{"USERPROFILE", "/other"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(homeDirectory(fixedEnvironment(c.env)), c.home);
}

}  // namespace
}  // namespace kestrel::platform::process
