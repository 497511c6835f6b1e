/*
 * Runs environmentProfile over fixed environments and compares both hosts with the build settings.
 */
#include "cmd/environment_profile.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace kestrel::cmd {
namespace {

TEST(EnvironmentProfileTest, OnlyExactlyE2ESelectsTheTestHosts) {
  const EnvironmentProfile production{settings::kLoginHost, settings::kZoneServiceHost};
  const EnvironmentProfile e2e{settings::kLoginHostE2E, settings::kZoneServiceHostE2E};
  // The near misses each guard against a looser comparison: "E2E" against ignoring case, "e2e "
  // against trimming blanks, and the empty value against taking a variable that is merely set as
  // enough.
  const struct {
    std::map<std::string, std::string> env;
    EnvironmentProfile want;
  } cases[] = {
      {{}, production},
      {{{"KESTREL_ENV", ""}}, production},
      {{{"KESTREL_ENV", "E2E"}}, production},
      {{{"KESTREL_ENV", "e2e "}}, production},
      {{{"KESTREL_ENV", "prod"}}, production},
      {{{"KESTREL_ENV", "e2e"}}, e2e},
  };
  for (const auto& c : cases) {
    const auto got = environmentProfile(platform::process::fixedEnvironment(c.env));
    EXPECT_EQ(got.loginHost, c.want.loginHost);
    EXPECT_EQ(got.zoneServiceHost, c.want.zoneServiceHost);
  }
}

}  // namespace
}  // namespace kestrel::cmd
