// The tool's token check: the administrator's access token verified against
// the login service of the active environment profile.
#pragma once

#include <string>

#include "cmd/services.h"
#include "platform/result.h"
#include "token_verification/parse_jwt.h"

namespace kestrel::cmd {

// The issuer the tokens of the login service at `loginHost` name.
std::string tokenIssuer(const std::string& loginHost);

// The expected issuer is tokenIssuer(loginHost); its key comes through
// publicKeyCache. When the key cannot be had, prints "Could not get public
// key from SSO endpoint" and gives GetPublicKey's error; otherwise what
// ParseJWT gives, logging to silentLogger with the subdomain mode off.
platform::Result<token_verification::TokenIdentity> parseToken(Services& services,
                                                               const std::string& loginHost,
                                                               const std::string& token);

}  // namespace kestrel::cmd
