// The login service's answers to the password grant: the token response (the
// token endpoint's answer with a refresh token) and the OAuth error body.
// Only the access token and Description are used.
#pragma once

#include <string>

#include "platform/json/record.h"
#include "records/oauth_token.h"

namespace kestrel::records {

// The token answer's members stand at the top level beside "refresh_token":
// Token is embedded, not nested.
struct tarvexSsoResponse {
  OAuthToken Token;
  std::string RefreshToken;
};

constexpr auto jsonFields(platform::json::Tag<tarvexSsoResponse>) {
  namespace json = platform::json;
  return json::fields(json::embed(&tarvexSsoResponse::Token),
                      json::field("refresh_token", &tarvexSsoResponse::RefreshToken));
}

struct errorResponse {
  std::string Error;
  std::string Description;
};

constexpr auto jsonFields(platform::json::Tag<errorResponse>) {
  namespace json = platform::json;
  return json::fields(json::field("error", &errorResponse::Error),
                      json::field("error_description", &errorResponse::Description));
}

}  // namespace kestrel::records
