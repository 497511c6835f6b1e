// The sign-in hook: the root's persistent pre-run hook, run before every
// command's own hooks and action.
#pragma once

#include "cmd/run_state.h"
#include "cmd/services.h"

namespace kestrel::cmd {

// Takes the cached token when it verifies; otherwise asks the administrator
// and gets a new one from the login service at state.loginHost (printing
// "Cached credentials expired or invalid" first when a cached token failed).
// Sets state.userToken and writes the token back to the cache file. Ends
// the run with status 1 after printing
//   "Could not fetch token from Tarvex, <error>" when no token was obtained
//   (the error as visibleText shows it: it may hold the service's words),
//   "Could not save user token to file system" when the cache directory
//   cannot be made.
void signIn(Services& services, RunState& state);

}  // namespace kestrel::cmd
