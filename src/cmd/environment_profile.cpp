/*
 * Turns one environment lookup into a pair of hosts, chosen together so that test and production
 * never mix.
 */
#include "cmd/environment_profile.h"

#include "build_settings.h"

namespace kestrel::cmd {

EnvironmentProfile environmentProfile(const platform::process::Environment& env) {
  if (env("KESTREL_ENV") == "e2e") {
    return {settings::kLoginHostE2E, settings::kZoneServiceHostE2E};
  }
  return {settings::kLoginHost, settings::kZoneServiceHost};
}

}  // namespace kestrel::cmd
