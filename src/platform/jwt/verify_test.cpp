/*
 * Tests verifyToken() from end to end with tokens minted during the run. Each row of the tables
 * holds a token and the error it must give, and the fixture's check() verifies it with the shared
 * RSA key and a clock that stands at kNow. The three tests cover the algorithms, damaged or
 * exchanged segments, and the time claims. Since the error texts are compared exactly, the tables
 * also fix the order of the checks in verifyToken().
 */
#include "platform/jwt/verify.h"

#include <gtest/gtest.h>

#include "test_keys.h"

namespace kestrel::platform::jwt {
namespace {

using testing::base64Url;
using testing::mintToken;
using testing::sharedRsaKey;

constexpr std::int64_t kNow = 1675416030;
// Valid at kNow: exp lies 60 seconds after it and iat 30 seconds before. check() looks for the
// user_name in every token that verifies.
const std::string kClaims =
    R"({"iss":"https://login.example","user_name":"ann","scope":["a"],"exp":1675416090,"iat":1675416000})";

// The name is inserted without JSON escaping, so it must not contain quotes or backslashes.
std::string header(std::string_view alg) {
  return R"({"alg":")" + std::string(alg) + R"(","typ":"JWT"})";
}

// The header names the same algorithm that is passed for signing; cases where the two must differ
// call mintToken() directly. The salt matters for the PS algorithms, where the default stands for
// the digest length.
std::string token(std::string_view alg, const std::string& claims = kClaims, int salt = -1) {
  return mintToken(sharedRsaKey(), alg, header(alg), claims, salt);
}

struct Case {
  std::string name;
  std::string token;
  std::string error;  // empty: verified
};

class VerifyTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so the other key is generated anew each time. A
  // failed ASSERT here skips the test body, which would otherwise dereference a null key_.
  void SetUp() override {
    auto read = readRsaPublicKeyPem(testing::publicKeyPem(sharedRsaKey()));
    ASSERT_TRUE(read.ok());
    key_ = *read;
    otherKey_ = testing::generateRsaKey();
  }

  // An ASSERT leaves only this function, so after a failed case the calling loop goes on with the
  // next one.
  void check(const Case& c) {
    const clock::ManualClock clock{clock::TimePoint{std::chrono::seconds(kNow)}};
    auto verified = verifyToken(c.token, *key_, clock);
    if (c.error.empty()) {
      ASSERT_TRUE(verified.ok()) << c.name << ": " << verified.error().text();
      EXPECT_EQ(verified->claims.at("user_name"), "ann") << c.name;
    } else {
      ASSERT_FALSE(verified.ok()) << c.name;
      EXPECT_EQ(verified.error().text(), c.error) << c.name;
    }
  }

  std::shared_ptr<const RsaVerifier> key_;
  testing::PKey otherKey_;
};

TEST_F(VerifyTest, AlgorithmsAndSaltLengths) {
  // The malformed signature segments show the order within each family: HS512 refuses the key
  // before it decodes "a=", whereas ES384 decodes first and reports the space at index 1 of "a b".
  // A null header counts as an empty object, so it fails for the missing alg and not as bad JSON.
  const Case cases[] = {
      {"RS256", token("RS256"), ""},
      {"RS384", token("RS384"), ""},
      {"RS512", token("RS512"), ""},
      {"PS256 salt = hash", token("PS256"), ""},
      {"PS256 salt 0", token("PS256", kClaims, 0), ""},
      {"PS256 salt 20", token("PS256", kClaims, 20), ""},
      {"PS256 salt max", token("PS256", kClaims, RSA_PSS_SALTLEN_MAX), ""},
      {"PS384 salt 0", token("PS384", kClaims, 0), ""},
      {"PS384 salt max", token("PS384", kClaims, RSA_PSS_SALTLEN_MAX), ""},
      {"PS512 salt = hash", token("PS512"), ""},
      {"PS512 salt 1", token("PS512", kClaims, 1), ""},
      {"HS256", token("HS256"), "key is of invalid type"},
      {"HS512 bad signature segment",
       mintToken(sharedRsaKey(), "HS512", header("HS512"), kClaims, -1, "a="),
       "key is of invalid type"},
      {"ES256", token("ES256"), "key is of invalid type"},
      {"ES384 bad signature segment",
       mintToken(sharedRsaKey(), "ES384", header("ES384"), kClaims, -1, "a b"),
       "illegal base64url data at input byte 1"},
      {"EdDSA", token("EdDSA"), "key is of invalid type"},
      {"none", token("none"), "'none' signature type is not allowed"},
      {"none without signature", mintToken(sharedRsaKey(), "none", header("none"), kClaims, -1, ""),
       "'none' signature type is not allowed"},
      {"unknown", token("RS1"), "signing method (alg) is unavailable."},
      {"lower case", token("rs256"), "signing method (alg) is unavailable."},
      {"alg missing", mintToken(sharedRsaKey(), "RS256", R"({"typ":"JWT"})", kClaims),
       "signing method (alg) is unspecified."},
      {"alg not text", mintToken(sharedRsaKey(), "RS256", R"({"alg":256})", kClaims),
       "signing method (alg) is unspecified."},
      {"header null", mintToken(sharedRsaKey(), "RS256", "null", kClaims),
       "signing method (alg) is unspecified."},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(VerifyTest, SignaturesAndSegments) {
  const std::string good = token("RS256");
  const auto firstDot = good.find('.');
  const auto lastDot = good.rfind('.');
  std::string flipped = good;
  // Changes the character at index 4 of the signature, and the choice between A and B makes sure
  // that it differs. The segment remains valid base64url, so the error must come from the verifier
  // and not from the decoder.
  flipped[lastDot + 5] = flipped[lastDot + 5] == 'A' ? 'B' : 'A';
  const std::string otherKeySigned = mintToken(otherKey_.get(), "PS256", header("PS256"), kClaims);
  // Joins the header and claims signed by the shared key to the signature of a token made with the
  // other key.
  const std::string psAsRs =
      good.substr(0, lastDot) + otherKeySigned.substr(otherKeySigned.rfind('.'));

  // The decoder counts from 0 within its segment. Cutting at lastDot + 10 keeps nine signature
  // characters, so the line break is at index 9; cutting at firstDot + 4 keeps three of the
  // claims, hence 3. Anything appended to the token lands at the index equal to the signature's
  // length. "empty signature" keeps the last dot, so it still has three segments and gets as far
  // as the verifier.
  const Case cases[] = {
      {"flipped signature byte", flipped, std::string(kRsaVerificationError)},
      {"other key", otherKeySigned, std::string(kRsaVerificationError)},
      {"signature of another token", psAsRs, std::string(kRsaVerificationError)},
      {"empty signature", good.substr(0, lastDot + 1), std::string(kRsaVerificationError)},
      {"claims changed",
       good.substr(0, firstDot + 1) + base64Url(R"({"user_name":"root"})") + good.substr(lastDot),
       std::string(kRsaVerificationError)},
      {"two segments", good.substr(0, lastDot), "token contains an invalid number of segments"},
      {"four segments", good + ".x", "token contains an invalid number of segments"},
      {"empty", "", "token contains an invalid number of segments"},
      {"padded signature", good + "==",
       "illegal base64url data at input byte " + std::to_string(good.size() - lastDot - 1)},
      {"line break in signature", good.substr(0, lastDot + 10) + "\n" + good.substr(lastDot + 10),
       "illegal base64url data at input byte 9"},
      {"trailing line break", good + "\n",
       "illegal base64url data at input byte " + std::to_string(good.size() - lastDot - 1)},
      {"line break in claims", good.substr(0, firstDot + 4) + "\r\n" + good.substr(firstDot + 4),
       "illegal base64url data at input byte 3"},
      {"header not base64url", "e30=." + good.substr(firstDot + 1),
       "illegal base64url data at input byte 3"},
      {"header not JSON", base64Url("{alg") + good.substr(firstDot),
       "json: syntax error at byte 2: unexpected character"},
      {"claims not an object", mintToken(sharedRsaKey(), "RS256", header("RS256"), "[1]"),
       "json: cannot decode array into value of type object"},
      {"bearer prefix", "Bearer " + good, "tokenstring should not contain 'bearer '"},
      {"BEARER prefix", "BEARER " + good, "tokenstring should not contain 'bearer '"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(VerifyTest, TimeClaimsWithTheInjectedClock) {
  // The extra text must be empty or begin with a comma, as it follows the first member directly.
  const auto claims = [](const std::string& times) {
    return R"({"user_name":"ann")" + times + "}";
  };
  // At the current second exp already fails, while iat and nbf still pass. The quoted exp fails
  // although its number would be in time.
  const Case cases[] = {
      {"no time claims", token("RS256", claims("")), ""},
      {"exp now", token("RS256", claims(R"(,"exp":1675416030)")), "Token is expired"},
      {"exp next second", token("PS256", claims(R"(,"exp":1675416031)")), ""},
      {"exp as text", token("RS256", claims(R"(,"exp":"1675416031")")), "Token is expired"},
      {"iat now", token("RS256", claims(R"(,"iat":1675416030)")), ""},
      {"iat next second", token("RS256", claims(R"(,"iat":1675416031)")),
       "Token used before issued"},
      {"nbf now", token("RS256", claims(R"(,"nbf":1675416030)")), ""},
      {"nbf next second", token("RS256", claims(R"(,"nbf":1675416031)")), "Token is not valid yet"},
  };
  for (const auto& c : cases) check(c);

  // A bad signature takes the place of the time claims' error.
  const std::string expiredByOtherKey =
      mintToken(otherKey_.get(), "RS256", header("RS256"), claims(R"(,"exp":1)"));
  check({"expired and badly signed", expiredByOtherKey, std::string(kRsaVerificationError)});
}

}  // namespace
}  // namespace kestrel::platform::jwt
