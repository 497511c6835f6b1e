// The environment profile: which login service and zone service a run talks
// to, chosen by KESTREL_ENV.
#pragma once

#include <string>

#include "platform/process/process.h"

namespace kestrel::cmd {

struct EnvironmentProfile {
  std::string loginHost;
  std::string zoneServiceHost;
};

// The e2e hosts when KESTREL_ENV holds exactly "e2e"; the production hosts
// otherwise (unset, empty, other values, other letter case).
EnvironmentProfile environmentProfile(const platform::process::Environment& env);

}  // namespace kestrel::cmd
