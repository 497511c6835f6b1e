// The login client: the administrator's access token from the login
// service's password grant, the tool authenticating itself with its own
// client credentials. One form POST to the token endpoint, its answer judged
// by status, and the token response read from it.
#pragma once

#include <map>
#include <string>

#include "platform/http/transport.h"
#include "platform/result.h"
#include "platform/text/form.h"
#include "records/login_answers.h"

namespace kestrel::cmd {

// What the login client stands on: the run's transport, and the error that
// stands for a refusal without explanation.
struct LoginClient {
  platform::http::Transport& transport;
  const platform::Error& ErrInvalidCredentials;
};

// Header name -> value; names are sent in canonical form.
using LoginHeaders = std::map<std::string, std::string>;

struct LoginReply {
  std::string body;  // whatever the service answered; empty when the exchange failed
  platform::Status error;
};

// POSTs the form to `url` with the headers, no time limit of its own.
// Errors: the HTTP client's error (exchange failed; no body); on status 401
// the answer's "error_description", or ErrInvalidCredentials when the body
// does not decode or has none; on any status but 200 and 401
// "url: <url>, Status: <code> and Response: <body>", the body as visibleText
// shows its first kShownBodyLimit bytes. An MFA code in the URL's
// "mfa_token" shows as "xxxxx" in every error text.
LoginReply makeRequest(const LoginClient& client, const std::string& url,
                       const LoginHeaders& headers, const platform::text::FormFields& form);

// makeRequest, then the body of a 200 answer read as a records::tarvexSsoResponse
// (the JSON decoder's error when it is not one).
platform::Result<records::tarvexSsoResponse> makeTokenRequest(
    const LoginClient& client, const std::string& url, const LoginHeaders& headers,
    const platform::text::FormFields& form);

// POST https://<loginHost>/oauth/token?mfa_token=<code> with the form
// grant_type=password, username and password. The token of a 200 answer,
// empty when the answer holds none (no error then); otherwise the error of
// makeTokenRequest. The token is never logged or printed.
platform::Result<std::string> getPasswordToken(const LoginClient& client,
                                               const std::string& username,
                                               const std::string& password,
                                               const std::string& mfaCode,
                                               const std::string& loginHost);

// "Basic " and the client identifier and secret of the build, joined by ":"
// and encoded in URL-safe base64 with padding.
std::string loginClientAuthorization();

}  // namespace kestrel::cmd
