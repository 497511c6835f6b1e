/*
 * Gets the administrator's token for a run, from the cache when it verifies and otherwise by
 * asking for credentials and sending them to the login service. signIn drives the flow;
 * signInAtLoginService returns only with a token that is not empty and ends the run in every other
 * case. Secrets go to the redactor as soon as they are read or received, before any later step
 * could print them.
 */
#include "cmd/sign_in.h"

#include "cmd/finish.h"
#include "cmd/login_client.h"
#include "cmd/parse_token.h"
#include "cmd/prompts.h"
#include "cmd/token_cache_file.h"
#include "platform/process/process.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

// A new token from the login service, or the run ends.
std::string signInAtLoginService(Services& services, const RunState& state) {
  platform::console::Console& console = *services.console;
  const loginCredentials credentials = readLoginCredentials(console);
  keepSecret(services, credentials.Password);
  keepSecret(services, credentials.MFACode);
  const LoginClient client{services.transport(), state.ErrInvalidCredentials};
  auto token = getPasswordToken(client, credentials.Username, credentials.Password,
                                credentials.MFACode, state.loginHost);
  if (token) keepTokenSecret(services, *token);
  if (token && !token->empty()) return std::move(*token);

  // An answer without a token and without an error is a refusal too.
  const platform::Error& error = token ? state.ErrInvalidCredentials : token.error();
  console.out("Could not fetch token from Tarvex, " + platform::text::visibleText(error.text()) +
              "\n");
  // No return follows, so this function relies on endRun not coming back.
  platform::process::endRun(1);
}

}  // namespace

void signIn(Services& services, RunState& state, SignInAnswers answers) {
  platform::console::Console& console = *services.console;
  std::string token = readUserCredentials(console, services.env);
  keepTokenSecret(services, token);
  // Verified even when empty: the key is fetched all the same.
  const bool cachedTokenValid = parseToken(services, state.loginHost, token).ok();
  // An empty token leads to a new sign-in whatever parseToken said of it, but without the message
  // about cached credentials.
  if (token.empty() || !cachedTokenValid) {
    if (!token.empty()) console.out("Cached credentials expired or invalid\n");
    // This has to come before the first prompt, so that piped input stays unread for the command
    // it belongs to.
    if (answers == SignInAnswers::kTerminalOnly && !console.inputIsTerminal()) {
      finish(console, kNotSignedInLine);
    }
    token = signInAtLoginService(services, state);
  }

  state.userToken = token;
  const AuthFileResult file = authFile(services.env);
  if (file.error) {
    console.out("Could not save user token to file system\n");
    platform::process::endRun(1);
  }
  // A cached token that verified comes through here too and is saved again.
  saveToken(console, file.path, token);
}

}  // namespace kestrel::cmd
