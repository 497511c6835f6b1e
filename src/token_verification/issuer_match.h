// Whether a token's "iss" claim names the login service the tool expects.
#pragma once

#include <string>

#include "log/context_logger.h"

namespace kestrel::token_verification {

// True when the two issuers are the same text, byte for byte (case and a
// trailing "/" matter). With `subdomainIssuer` on, also true when the host
// name of the token's issuer, without port or brackets and with its first
// label dropped, equals the host name of the expected issuer; scheme, user,
// port, path and query play no part then. An issuer that does not parse as
// a URL is logged at error level on `log` and matches nothing.
bool doesIssuerMatch(const log::ContextLogger& log, const std::string& expectedIssuer,
                     const std::string& tokenIssuer, bool subdomainIssuer);

}  // namespace kestrel::token_verification
