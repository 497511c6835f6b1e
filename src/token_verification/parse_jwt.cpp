/*
 * Turns a token into the signed-in user's identity in a fixed order: verification, then issuer,
 * then scope list. The first failing step logs at info level and returns its error, so claims are
 * read only from a verified token. The small helpers read single claims and treat a missing or
 * mistyped one as absent rather than as an error.
 */
#include "token_verification/parse_jwt.h"

#include <cmath>
#include <cstdint>

#include "platform/jwt/verify.h"
#include "token_verification/issuer_match.h"
#include "token_verification/scopes.h"

namespace kestrel::token_verification {
namespace {

using platform::Error;
using platform::json::Value;

std::string textClaim(const boost::json::object& claims, const char* name) {
  const auto* claim = claims.if_contains(name);
  return claim != nullptr && claim->is_string() ? std::string(claim->get_string()) : std::string();
}

// Accepts each of the number forms a JSON value can hold, since the claim may be written with or
// without a fraction.
std::optional<std::int64_t> secondsClaim(const boost::json::object& claims, const char* name) {
  const auto* claim = claims.if_contains(name);
  if (claim == nullptr) return std::nullopt;
  if (claim->is_int64()) return claim->get_int64();
  if (claim->is_uint64()) {
    const std::uint64_t u = claim->get_uint64();
    // Past this limit the cast could not keep the value and would give a negative time.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // 2^63 as a double: anything from there on does not fit.
  if (claim->is_double() && std::abs(claim->get_double()) < 9223372036854775808.0) {
    // The cast drops the fraction, 1700000000.9 giving 1700000000. NaN fails the comparison above
    // and ends up as none.
    return static_cast<std::int64_t>(claim->get_double());
  }
  return std::nullopt;
}

// Logs and hands back the same error, so the log line and the caller's text cannot differ.
Error refuse(const log::ContextLogger& log, Error error) {
  log.Info(error.text());
  return error;
}

}  // namespace

platform::Result<TokenIdentity> ParseJWT(const log::ContextLogger& log, const std::string& token,
                                         const std::string& expectedIssuer,
                                         const platform::jwt::RsaVerifier& key,
                                         bool subdomainIssuer,
                                         const platform::clock::Clock& clock) {
  // The claims used below are a reference into this result, so it must outlive them.
  auto verified = platform::jwt::verifyToken(token, key, clock);
  if (!verified) {
    log.WithError(verified.error())->Info("Failed to parse the JWT token");
    return verified.error();
  }
  // The verifier gives claims only for a token it found valid, so there is
  // no separate "parsed but invalid" outcome to test here.
  const boost::json::object& claims = verified->claims.as_object();

  const std::string issuer = textClaim(claims, "iss");
  if (!doesIssuerMatch(log, expectedIssuer, issuer, subdomainIssuer)) {
    return refuse(
        log, Error("issuer [" + issuer + "] of the JWT does not match [" + expectedIssuer + "]"));
  }

  const auto* scope = claims.if_contains("scope");
  if (scope == nullptr || !scope->is_array()) {
    return refuse(log, Error("scope claim of the JWT is not a list"));
  }
  const std::vector<Value> scopes(scope->get_array().begin(), scope->get_array().end());
  // A missing user name or expiry does not refuse the token; the caller gets an empty name or no
  // expiry.
  return TokenIdentity{textClaim(claims, "user_name"), getScopesAsStrings(scopes),
                       secondsClaim(claims, "exp")};
}

}  // namespace kestrel::token_verification
