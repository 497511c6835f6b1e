/*
 * Reports whether the cached token still verifies, with its user, expiry and domains, or else one
 * reason why not. signInStatus locates, reads and verifies the token in that order and stops at
 * the first failure; runSignInStatus passes the result on and turns it into the exit status.
 */
#include "cmd/sign_in_status.h"

#include "cmd/domain_policy.h"
#include "cmd/parse_token.h"
#include "cmd/token_cache_file.h"
#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

// The verifier's word for a token past its "exp".
constexpr char kExpired[] = "Token is expired";

SignInStatus notSignedIn(std::string reason) {
  SignInStatus status;
  status.reason = std::move(reason);
  return status;
}

}  // namespace

SignInStatus signInStatus(Services& services, const RunState& state) {
  const CachedToken cached = readCachedToken(services.env);
  if (cached.path.empty()) {
    return notSignedIn("HOME is not set: cannot locate cached user credentials");
  }
  // This test must precede the general error check below, which would otherwise report a missing
  // file as an unreadable one.
  if ((cached.error && cached.error->notFound) || (!cached.error && cached.token.empty())) {
    return notSignedIn("no user credentials cached at " + cached.path);
  }
  if (cached.error) {
    return notSignedIn("could not read cached user credentials at " + cached.path + ": " +
                       cached.error->text);
  }
  const auto identity = parseToken(services, state.loginHost, cached.token);
  if (!identity) {
    // The match is on the verifier's exact text; if that wording changed, the new text would be
    // given as the reason unaltered.
    if (identity.error().text() == kExpired) return notSignedIn("the cached token has expired");
    return notSignedIn(identity.error().text());
  }
  SignInStatus status;
  status.signedIn = true;
  status.user = identity->userName;
  status.expires = identity->expires;
  status.domains =
      rootDomains(services.scopePattern(), identity->userName, identity->scopes).domainList();
  return status;
}

void runSignInStatus(Services& services, const RunState& state) {
  const SignInStatus status = signInStatus(services, state);
  services.results->signInStatus(status);
  // The reason is stated first, since nothing after endRun would be reached.
  if (!status.signedIn) platform::process::endRun(1);
}

}  // namespace kestrel::cmd
