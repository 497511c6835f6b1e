/*
 * Compares the issuers as text first and falls back to host names only when subdomain mode is on.
 * The fallback parses both URLs, the expected one first, so when neither parses only the expected
 * one is logged.
 */
#include "token_verification/issuer_match.h"

#include "platform/http/url.h"

namespace kestrel::token_verification {
namespace {

// "a.b.c" -> "b.c"; a name without "." -> "".
std::string withoutFirstLabel(const std::string& host) {
  const auto dot = host.find('.');
  return dot == std::string::npos ? std::string() : host.substr(dot + 1);
}

}  // namespace

bool doesIssuerMatch(const log::ContextLogger& log, const std::string& expectedIssuer,
                     const std::string& tokenIssuer, bool subdomainIssuer) {
  // Equal texts match before any parsing, so nothing is logged for them.
  if (expectedIssuer == tokenIssuer) return true;
  if (!subdomainIssuer) return false;

  const auto expected = platform::http::parseUrl(expectedIssuer);
  if (!expected) {
    log.Errorf("Could not parse the issuer URL %s", expectedIssuer);
    return false;
  }
  const auto actual = platform::http::parseUrl(tokenIssuer);
  if (!actual) {
    log.Errorf("Could not parse the issuer URL in the token %s", tokenIssuer);
    return false;
  }
  // With "login.example" expected, "eu.login.example" matches but "a.eu.login.example" leaves
  // "eu.login.example" and does not.
  return withoutFirstLabel(actual->hostname) == expected->hostname;
}

}  // namespace kestrel::token_verification
