// Verification of the administrator's access token and the claims the tool
// reads from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/context_logger.h"
#include "platform/clock/clock.h"
#include "platform/jwt/rsa_verifier.h"
#include "platform/result.h"

namespace kestrel::token_verification {

// What a verified token tells about the signed-in user.
struct TokenIdentity {
  std::string userName;             // "user_name"; empty when missing or not text
  std::vector<std::string> scopes;  // "scope", as getScopesAsStrings gives it
  // "exp" in whole seconds since the epoch (a fraction dropped); none when
  // the claim is missing or not a number that fits.
  std::optional<std::int64_t> expires = {};
};

// Verifies `token` with `key` (platform::jwt::verifyToken: form, algorithm,
// signature, time claims against `clock`), then requires its "iss" to match
// `expectedIssuer` (doesIssuerMatch) and its "scope" to be a list. Errors:
//   the verifier's error, unchanged, logged as "Failed to parse the JWT
//   token" with the error attached;
//   "issuer [<iss>] of the JWT does not match [<expected>]" (a missing or
//   non-text "iss" counts as "");
//   "scope claim of the JWT is not a list" when it is missing or not a list;
// the last two are logged with their text as the message. All at info level.
platform::Result<TokenIdentity> ParseJWT(const log::ContextLogger& log, const std::string& token,
                                         const std::string& expectedIssuer,
                                         const platform::jwt::RsaVerifier& key,
                                         bool subdomainIssuer, const platform::clock::Clock& clock);

}  // namespace kestrel::token_verification
