// The status command: who the cached token says is signed in, until when,
// and under which domains machine users may be created; for a script to
// check before it starts, without ever being asked for a password.
#pragma once

#include "cmd/results.h"
#include "cmd/run_state.h"
#include "cmd/services.h"

namespace kestrel::cmd {

// The cached token (readCachedToken: nothing removed, nothing printed)
// verified as the sign-in verifies it: the login service's key, the expiry,
// the issuer. Never prompts and never signs in. Not signed in, the reason is
//   "no user credentials cached at <path>" (no file, or an empty one),
//   "HOME is not set: cannot locate cached user credentials",
//   "could not read cached user credentials at <path>: <error>",
//   "the cached token has expired",
//   or the verification's error.
SignInStatus signInStatus(Services& services, const RunState& state);

// The action of `status`: signInStatus stated as Results::signInStatus; the
// run ends with status 1 when not signed in.
void runSignInStatus(Services& services, const RunState& state);

}  // namespace kestrel::cmd
