// The sign-in hook: the root's persistent pre-run hook, run before every
// command's own hooks and action.
#pragma once

#include "cmd/run_state.h"
#include "cmd/services.h"

namespace kestrel::cmd {

// Where the sign-in's answers may come from when no cached token verifies.
enum class SignInAnswers {
  // Any standard input: the bare root command, whose one job is to sign in,
  // so a pipe into it holds the answers.
  kAnyInput,
  // A terminal only: a pipe into any other command holds that command's own
  // input (a machine user's password, say), which must never reach the
  // login service as the administrator's name or password.
  kTerminalOnly,
};

// The line that ends a run which would have to ask for the sign-in's answers
// and may not read them from its standard input.
inline constexpr char kNotSignedInLine[] =
    "Not signed in, and standard input is not a terminal: sign in first with `kestrel`, the "
    "answers on its standard input\n";

// Takes the cached token when it verifies; otherwise asks the administrator
// and gets a new one from the login service at state.loginHost (printing
// "Cached credentials expired or invalid" first when a cached token failed).
// Sets state.userToken and writes the token back to the cache file. Ends
// the run with status 1 after printing
//   kNotSignedInLine when it would ask, `answers` is kTerminalOnly and
//   standard input is not a terminal (nothing is read, nothing is sent to
//   the login service's token endpoint),
//   "Could not fetch token from Tarvex, <error>" when no token was obtained
//   (the error as visibleText shows it: it may hold the service's words),
//   "Could not save user token to file system" when the cache directory
//   cannot be made.
void signIn(Services& services, RunState& state, SignInAnswers answers);

}  // namespace kestrel::cmd
