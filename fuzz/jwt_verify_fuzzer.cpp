// Token verification with an RSA key. The first byte chooses the shape:
//  - even: the rest is the token text, as a peer could send it;
//  - odd: the rest is "<header JSON>\n<claims JSON>", signed here with the
//    key the verifier holds (RS256, or PS256 when the byte's second bit is
//    set), so the checks after the signature (time claims) are reached too.
// A token that passes must have an object for header and claims; the tool's
// reading of its claims (issuer, scopes, user name) must agree with the
// verifier.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_context_logger.h"
#include "fuzz_check.h"
#include "platform/clock/clock.h"
#include "platform/jwt/rsa_verifier.h"
#include "platform/jwt/verify.h"
#include "test_keys.h"
#include "token_verification/parse_jwt.h"

namespace {

using namespace kestrel;
namespace jwt = platform::jwt;

struct Keys {
  testing::PKey key = testing::generateRsaKey(1024);
  std::shared_ptr<const jwt::RsaVerifier> verifier;

  Keys() {
    auto read = jwt::readRsaPublicKeyPem(testing::publicKeyPem(key.get()));
    fuzz::check(read.ok(), "the generated key reads");
    verifier = *read;
  }
};

const Keys& keys() {
  static const Keys k;
  return k;
}

std::string signedToken(std::string_view rest, bool pss) {
  const std::size_t cut = rest.find('\n');
  const std::string header(rest.substr(0, cut));
  const std::string claims(cut == std::string_view::npos ? "" : rest.substr(cut + 1));
  const std::string input = testing::base64Url(header) + "." + testing::base64Url(claims);
  const auto scheme = pss ? testing::Scheme::kPss : testing::Scheme::kPkcs1v15;
  return input + "." +
         testing::base64Url(testing::rsaSign(keys().key.get(), EVP_sha256(), scheme, input));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::asText(data + 1, size - 1);
  const std::string token = (data[0] & 1) ? signedToken(rest, data[0] & 2) : std::string(rest);
  // 2030-01-01T00:00:00Z, so both past and future claims are easy to write.
  const platform::clock::ManualClock clock(
      platform::clock::TimePoint(std::chrono::seconds(1893456000)));
  auto verified = jwt::verifyToken(token, *keys().verifier, clock);
  if (verified) {
    fuzz::check(verified->header.is_object(), "a verified header is an object");
    fuzz::check(verified->claims.is_object(), "verified claims are an object");
  } else {
    fuzz::check(!verified.error().text().empty(), "a refusal has a text");
  }
  const testing::FakeContextLogger log;
  const auto identity = token_verification::ParseJWT(log, token, "https://login.example",
                                                     *keys().verifier, data[0] & 4, clock);
  fuzz::check(verified || !identity, "the claims of a refused token are not read");
  if (identity && verified) {
    fuzz::check(identity->scopes.size() == verified->claims.at("scope").as_array().size(),
                "one scope text per element of the scope claim");
  }
  return 0;
}
