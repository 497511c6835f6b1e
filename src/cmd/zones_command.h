// The zones command: the zones the signed-in administrator manages, for a
// script to pick from.
#pragma once

#include "cmd/run_state.h"
#include "cmd/services.h"

namespace kestrel::cmd {

// The action of `zones` (after the sign-in; no zone is selected and nothing
// is asked): the zone directory as fetchUserZones gets it, stated as
// Results::zones. Ends the run as fetchUserZones does, and with status 1
// after its message (and a line end) when the request cannot be built.
void runListZones(Services& services, const RunState& state);

}  // namespace kestrel::cmd
