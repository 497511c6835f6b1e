#include "cmd/parse_token.h"

#include "apis/public_key.h"

namespace kestrel::cmd {

platform::text::Result<apis::TokenIdentity> parseToken(Services& services,
                                                       const std::string& loginHost,
                                                       const std::string& token) {
  const std::string issuer = "https://" + loginHost;
  auto key = apis::GetPublicKey(issuer, services.transport(), *services.publicKeyCache);
  if (!key) {
    services.console->out("Could not get public key from SSO endpoint\n");
    return key.error();
  }
  return apis::ParseJWT(services.loggers->silentLogger, token, issuer, **key, false,
                        *services.clock);
}

}  // namespace kestrel::cmd
