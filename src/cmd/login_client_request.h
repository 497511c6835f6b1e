// The login client's exchange with the token endpoint: one form POST, its
// answer judged by status, and the token response read from it.
#pragma once

#include <map>
#include <string>

#include "cmd/login_client_records.h"
#include "platform/http/transport.h"
#include "platform/text/form.h"
#include "platform/text/result.h"

namespace kestrel::cmd {

// What the login client stands on: the run's transport, and the error that
// stands for a refusal without explanation.
struct LoginClient {
  platform::http::Transport& transport;
  const platform::text::Error& ErrInvalidCredentials;
};

// Header name -> value; names are sent in canonical form.
using LoginHeaders = std::map<std::string, std::string>;

struct LoginReply {
  std::string body;  // whatever the service answered; empty when the exchange failed
  platform::text::Status error;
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

// makeRequest, then the body of a 200 answer read as a tarvexSsoResponse
// (the JSON decoder's error when it is not one).
platform::text::Result<tarvexSsoResponse> makeTokenRequest(const LoginClient& client,
                                                           const std::string& url,
                                                           const LoginHeaders& headers,
                                                           const platform::text::FormFields& form);

}  // namespace kestrel::cmd
