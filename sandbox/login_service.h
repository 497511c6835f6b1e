// The platform's login service: the password grant and its public key.
#pragma once

#include "http_exchange.h"
#include "world.h"

namespace kestrel::sandbox {

// POST /oauth/token (password grant, Basic client authentication, MFA code in
// the "mfa_token" query) and GET /token_key.
HttpResponse answerLoginService(World& world, const Exchange& exchange);

}  // namespace kestrel::sandbox
