// The body of an OAuth 2.0 token endpoint's answer, as a zone's
// client-credentials grant gives it; the login service's password grant
// gives the same with a refresh token besides (see login_answers.h). Only
// AccessToken is used; the stated lifetime is never consulted. Written out,
// the lifetime, scope and identifier are left out when empty or zero.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/record.h"

namespace kestrel::records {

struct OAuthToken {
  std::string AccessToken;
  std::string TokenType;
  std::int64_t ExpiresIn = 0;
  std::string Scope;
  std::string JTI;
};

constexpr auto jsonFields(platform::json::Tag<OAuthToken>) {
  namespace json = platform::json;
  return json::fields(json::field("access_token", &OAuthToken::AccessToken),
                      json::field("token_type", &OAuthToken::TokenType),
                      json::field("expires_in", &OAuthToken::ExpiresIn, json::Omit::kWhenEmpty),
                      json::field("scope", &OAuthToken::Scope, json::Omit::kWhenEmpty),
                      json::field("jti", &OAuthToken::JTI, json::Omit::kWhenEmpty));
}

}  // namespace kestrel::records
