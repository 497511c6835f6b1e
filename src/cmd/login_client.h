// The login client: the administrator's access token from the login
// service's password grant, the tool authenticating itself with its own
// client credentials.
#pragma once

#include <string>

#include "cmd/login_client_request.h"
#include "platform/text/result.h"

namespace kestrel::cmd {

// POST https://<loginHost>/oauth/token?mfa_token=<code> with the form
// grant_type=password, username and password. The token of a 200 answer,
// empty when the answer holds none (no error then); otherwise the error of
// makeTokenRequest. The token is never logged or printed.
platform::text::Result<std::string> getPasswordToken(const LoginClient& client,
                                                     const std::string& username,
                                                     const std::string& password,
                                                     const std::string& mfaCode,
                                                     const std::string& loginHost);

// "Basic " and the client identifier and secret of the build, joined by ":"
// and encoded in URL-safe base64 with padding.
std::string loginClientAuthorization();

}  // namespace kestrel::cmd
