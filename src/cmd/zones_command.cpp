/*
 * Hands the fetched zones to the results; when no request could be built, finish adds the line
 * end.
 */
#include "cmd/zones_command.h"

#include "cmd/finish.h"
#include "cmd/zone_directory.h"

namespace kestrel::cmd {

void runListZones(Services& services, const RunState& state) {
  const auto zones = fetchUserZones(services, state);
  if (!zones) finish(*services.console, "\n");
  services.results->zones(*zones);
}

}  // namespace kestrel::cmd
