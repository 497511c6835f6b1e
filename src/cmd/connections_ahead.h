// Connections a run will need, opened before their first requests are due,
// so that each one's set-up (TCP, the proxy's tunnel, TLS) runs beside the
// requests that come before it instead of after them. Nothing is sent ahead:
// see Transport::openAhead.
#pragma once

#include "cmd/run_state.h"
#include "cmd/services.h"

namespace kestrel::cmd {

// At the start of the sign-in: the login service's, for the key fetch that
// every sign-in starts with, and, when the command goes on to select a zone,
// the zone service's, for the zone directory.
void openSignInConnectionsAhead(Services& services, const RunState& state, bool selectsZone);

}  // namespace kestrel::cmd
