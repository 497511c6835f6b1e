/*
 * Checks a token in two steps: it gets the issuer's public key, then has ParseJWT check the token
 * with that key, the issuer and the clock.
 */
#include "cmd/parse_token.h"

#include "token_verification/public_key.h"

namespace kestrel::cmd {

std::string tokenIssuer(const std::string& loginHost) { return "https://" + loginHost; }

platform::Result<token_verification::TokenIdentity> parseToken(Services& services,
                                                               const std::string& loginHost,
                                                               const std::string& token) {
  const std::string issuer = tokenIssuer(loginHost);
  // The key comes before any look at the token, so a key failure hides whatever is wrong with the
  // token.
  auto key =
      token_verification::GetPublicKey(issuer, services.transport(), *services.publicKeyCache);
  if (!key) {
    services.console->out("Could not get public key from SSO endpoint\n");
    return key.error();
  }
  return token_verification::ParseJWT(services.loggers->silentLogger, token, issuer, **key, false,
                                      *services.clock);
}

}  // namespace kestrel::cmd
