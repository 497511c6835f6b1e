// The login service's answers to the password grant: the token response and
// the OAuth error body. Only AccessToken and Description are used.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/record.h"

namespace kestrel::records {

struct tarvexSsoResponse {
  std::string AccessToken;
  std::string TokenType;
  std::string RefreshToken;
  std::int64_t ExpiresIn = 0;
  std::string Scope;
  std::string Jti;
};

constexpr auto jsonFields(platform::json::Tag<tarvexSsoResponse>) {
  namespace json = platform::json;
  using R = tarvexSsoResponse;
  return json::fields(json::field("access_token", &R::AccessToken),
                      json::field("token_type", &R::TokenType),
                      json::field("refresh_token", &R::RefreshToken),
                      json::field("expires_in", &R::ExpiresIn, json::Omit::kWhenEmpty),
                      json::field("scope", &R::Scope, json::Omit::kWhenEmpty),
                      json::field("jti", &R::Jti, json::Omit::kWhenEmpty));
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
