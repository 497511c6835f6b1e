#include "login_service.h"

#include <openssl/core_names.h>

#include "ascii.h"
#include "base64.h"
#include "build_settings.h"
#include "form_decoding.h"
#include "json_value.h"
#include "jwt.h"
#include "time_text.h"

namespace kestrel::sandbox {
namespace {

bool clientAuthenticated(const HttpRequest& request) {
  auto found = request.find(http::field::authorization);
  if (found == request.end()) return false;
  std::string_view value(found->value().data(), found->value().size());
  if (value.size() < 6 || !asciiEqualsIgnoringCase(value.substr(0, 6), "basic ")) return false;
  auto decoded = base64DecodeAnyAlphabet(value.substr(6));
  return decoded && *decoded == std::string(kestrel::settings::kLoginClientID) + ":" +
                                    kestrel::settings::kLoginClientSecret;
}

HttpResponse badCredentials(const HttpRequest& request) {
  return answerError(request, http::status::unauthorized, "unauthorized", "Bad credentials");
}

std::string bigNumberParam(EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return "";
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return base64UrlEncode(bytes);
}

HttpResponse tokenKey(World& world, const HttpRequest& request) {
  if (request.method() != http::verb::get) {
    return answerError(request, http::status::method_not_allowed, "method_not_allowed",
                       "Request method not supported");
  }
  EVP_PKEY* key = world.signingKey.get();
  return answerJson(request, http::status::ok,
                    {{"kid", world.signingKeyId},
                     {"alg", "RS256"},
                     {"value", publicKeyPem(key)},
                     {"kty", "RSA"},
                     {"use", "sig"},
                     {"n", bigNumberParam(key, OSSL_PKEY_PARAM_RSA_N)},
                     {"e", bigNumberParam(key, OSSL_PKEY_PARAM_RSA_E)}});
}

HttpResponse issueToken(World& world, const Exchange& exchange, const Admin& admin) {
  std::int64_t now = nowSeconds();
  std::vector<std::string> scopes = scopesOf(admin);
  std::string jti = randomUuid(world.random);
  std::string clientId = kestrel::settings::kLoginClientID;
  MintRequest mint;
  mint.claims = {{"jti", jti},
                 {"sub", admin.id},
                 {"scope", json::value_from(scopes)},
                 {"client_id", clientId},
                 {"cid", clientId},
                 {"azp", clientId},
                 {"grant_type", "password"},
                 {"user_id", admin.id},
                 {"origin", "uaa"},
                 {"user_name", admin.userName},
                 {"email", admin.userName},
                 {"auth_time", now},
                 {"iat", now},
                 {"exp", now + world.tokenLifetime},
                 {"iss", "https://" + exchange.host},
                 {"zid", "uaa"},
                 {"aud", json::array({clientId, "openid"})}};
  MintResult token = mintToken(mint, world.signingKey.get(), world.signingKeyId);
  if (!token.error.empty()) {
    return answerError(exchange.request, http::status::internal_server_error, "server_error",
                       token.error);
  }
  std::string scopeText;
  for (const std::string& scope : scopes) scopeText += (scopeText.empty() ? "" : " ") + scope;
  return answerJson(exchange.request, http::status::ok,
                    {{"access_token", token.token},
                     {"token_type", "bearer"},
                     {"refresh_token", jti + "-r"},
                     {"expires_in", world.tokenLifetime},
                     {"scope", scopeText},
                     {"jti", jti}});
}

HttpResponse passwordGrant(World& world, const Exchange& exchange) {
  const HttpRequest& request = exchange.request;
  if (request.method() != http::verb::post) {
    return answerError(request, http::status::method_not_allowed, "method_not_allowed",
                       "Request method not supported");
  }
  if (!clientAuthenticated(request)) return badCredentials(request);
  auto type = request.find(http::field::content_type);
  if (type == request.end() ||
      !asciiLower(std::string_view(type->value().data(), type->value().size()))
           .starts_with("application/x-www-form-urlencoded")) {
    return answerError(request, http::status::bad_request, "invalid_request",
                       "Content-Type must be application/x-www-form-urlencoded");
  }
  FormFields form = parseFormFields(request.body());
  auto grantType = formValue(form, "grant_type");
  if (!grantType || grantType->empty()) {
    return answerError(request, http::status::bad_request, "invalid_request", "Missing grant type");
  }
  if (*grantType != "password") {
    return answerError(request, http::status::bad_request, "unsupported_grant_type",
                       "Unsupported grant type: " + *grantType);
  }
  if (world.nextPasswordToken) {
    std::string token = std::move(*world.nextPasswordToken);
    world.nextPasswordToken.reset();
    return answerJson(request, http::status::ok,
                      {{"access_token", token},
                       {"token_type", "bearer"},
                       {"expires_in", world.tokenLifetime},
                       {"jti", randomUuid(world.random)}});
  }
  const Admin* admin = world.state.adminByName(formValue(form, "username").value_or(""));
  if (!admin || admin->password != formValue(form, "password").value_or("")) {
    return badCredentials(request);
  }
  if (!admin->mfaCode.empty()) {
    std::string code = formValue(parseFormFields(exchange.query), "mfa_token").value_or("");
    if (code.empty()) {
      return answerError(request, http::status::unauthorized, "invalid_grant",
                         "A multi-factor authentication code is required");
    }
    if (code != admin->mfaCode) {
      return answerError(request, http::status::unauthorized, "invalid_grant",
                         "Invalid multi-factor authentication code");
    }
  }
  return issueToken(world, exchange, *admin);
}

}  // namespace

HttpResponse answerLoginService(World& world, const Exchange& exchange) {
  std::lock_guard lock(world.mutex);
  if (exchange.path == "/oauth/token") return passwordGrant(world, exchange);
  if (exchange.path == "/token_key") return tokenKey(world, exchange.request);
  return answerError(exchange.request, http::status::not_found, "not_found",
                     "No resource at " + exchange.path);
}

}  // namespace kestrel::sandbox
