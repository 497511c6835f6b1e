// The administrator's zone directory and the choice of the zone a subcommand
// works on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/operations.h"
#include "cmd/run_state.h"
#include "cmd/services.h"
#include "records/orlan_identity_zone.h"

namespace kestrel::cmd {

// GET https://<zoneServiceHost>/v1/orlan/zones with the administrator's
// token; prints "User zones:" and the subdomains sorted by bytes, each as
// visibleText shows it, and gives the sorted list (subdomains unchanged).
// Every failure prints its message (no line end), the error in it as
// visibleText shows it, and ends
// the run with status 1, except a URL that cannot be built: that prints its
// message and gives an empty list.
std::vector<records::OrlanIdentityZone> getUserZones(Services& services, const RunState& state);

// getUserZones without the printout: the sorted list, or the run ends as
// it says; nothing (after the message) when the request cannot be built.
std::optional<std::vector<records::OrlanIdentityZone>> fetchUserZones(Services& services,
                                                                      const RunState& state);

// The zone hook of the four subcommands: the directory through the
// getUserZones slot, then the zone named by `zoneFlag` or, when it is empty,
// by the readZoneName slot. The first zone whose subdomain equals the name
// byte for byte becomes selectedZone; none ends the run with status 1.
void zoneInfoPreRun(platform::console::Console& console, RunState& state,
                    const Operations& operations, const std::string& zoneFlag);

}  // namespace kestrel::cmd
