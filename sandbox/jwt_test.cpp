#include "jwt.h"

#include <gtest/gtest.h>

namespace kestrel::sandbox {
namespace {

TEST(JwtTest, MintsEveryAlgorithmTheToolMayMeet) {
  PKey rsa = generateRsaKey(2048);
  struct Case {
    std::string alg;
    int saltLength;
    bool verifies;  // with the RSA key
    std::size_t signatureBytes;
  };
  const Case cases[] = {
      {"RS256", -1, true, 256}, {"RS384", -1, true, 256}, {"RS512", -1, true, 256},
      {"PS256", -1, true, 256}, {"PS256", 0, true, 256},  {"PS384", -2, true, 256},
      {"PS512", 17, true, 256}, {"HS256", -1, false, 32}, {"HS512", -1, false, 64},
      {"ES256", -1, false, 64}, {"ES384", -1, false, 96}, {"ES512", -1, false, 132},
      {"EdDSA", -1, false, 64}, {"none", -1, false, 0},
  };
  for (const Case& c : cases) {
    MintRequest request;
    request.alg = c.alg;
    request.pssSaltLength = c.saltLength;
    request.claims = {{"user_name", "x"}};
    MintResult minted = mintToken(request, rsa.get(), "k");
    ASSERT_EQ(minted.error, "") << c.alg;
    std::string signature = minted.token.substr(minted.token.rfind('.') + 1);
    EXPECT_EQ(signature.size(), (c.signatureBytes * 4 + 2) / 3) << c.alg;
    CheckedToken checked = checkSignature(minted.token, rsa.get());
    EXPECT_EQ(checked.error.empty(), c.verifies) << c.alg << ": " << checked.error;
  }
}

TEST(JwtTest, SignsWithTheKeyItIsGiven) {
  PKey sandboxKey = generateRsaKey(2048);
  PKey other = generateRsaKey(2048);
  MintRequest request;
  request.keyPem = privateKeyPem(other.get());
  MintResult minted = mintToken(request, sandboxKey.get(), "k");
  EXPECT_NE(checkSignature(minted.token, sandboxKey.get()).error, "");
  EXPECT_EQ(checkSignature(minted.token, other.get()).error, "");
}

}  // namespace
}  // namespace kestrel::sandbox
