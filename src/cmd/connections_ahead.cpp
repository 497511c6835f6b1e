#include "cmd/connections_ahead.h"

#include "cmd/bearer_client.h"
#include "cmd/parse_token.h"
#include "token_verification/public_key.h"

namespace kestrel::cmd {

void openSignInConnectionsAhead(Services& services, const RunState& state, bool selectsZone) {
  platform::http::Transport& transport = services.transport();
  transport.openAhead(token_verification::publicKeyRequest(tokenIssuer(state.loginHost)),
                      token_verification::kPublicKeyFetchTimeout);
  if (!selectsZone) return;
  // Built as getUserZones builds it; the token is not known yet, and only
  // the method and the URL must match.
  const auto zones =
      zoneServiceClient(services, state).request({.method = "GET", .path = "/v1/orlan/zones"});
  if (zones) transport.openAhead(*zones, std::nullopt);
}

}  // namespace kestrel::cmd
