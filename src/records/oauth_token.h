// The body of an OAuth 2.0 token endpoint's answer. Only AccessToken is
// used; the stated lifetime is never consulted.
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
                      json::field("expires_in", &OAuthToken::ExpiresIn),
                      json::field("scope", &OAuthToken::Scope),
                      json::field("jti", &OAuthToken::JTI));
}

}  // namespace kestrel::records
