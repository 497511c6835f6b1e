/*
 * Checks the PEM key reader and the signature check of the verifier it returns, with keys,
 * certificates and signatures produced while the test runs. The first two tests pass PEM text to
 * readRsaPublicKeyPem() and compare the outcome or the error text. The third reads one good key,
 * then gives verify() signatures that match the arguments and others made with a different hash,
 * scheme or message. The two larger tests are tables, and the case name is printed with a failure.
 */
#include "platform/jwt/rsa_verifier.h"

#include <gtest/gtest.h>

#include "test_keys.h"

namespace kestrel::platform::jwt {
namespace {

using testing::certificatePem;
using testing::generateEcKey;
using testing::pkcs1PublicKeyPem;
using testing::publicKeyPem;
using testing::selfSignedCertificate;
using testing::sharedRsaKey;

// The search resumes behind the inserted text because the new text may contain the old: "RSA
// PUBLIC KEY" contains "PUBLIC KEY", so searching again from the same place would never end. An
// empty search text would not end either.
std::string relabel(std::string pem, const std::string& from, const std::string& to) {
  for (auto at = pem.find(from); at != std::string::npos; at = pem.find(from, at + to.size())) {
    pem.replace(at, from.size(), to);
  }
  return pem;
}

struct PemCase {
  std::string name;
  std::string pem;
  std::string error;  // empty: a usable RSA key
};

TEST(RsaVerifierTest, ReadsPublicKeysAndCertificates) {
  const std::string spki = publicKeyPem(sharedRsaKey());
  const std::string cert = certificatePem(selfSignedCertificate(sharedRsaKey(), "login").get());
  auto ec = generateEcKey();
  // Relabelling changes the BEGIN and END lines alike, so the block stays well formed. In "first
  // block wins" the EC key behind the certificate would give an error if it were the one read.
  const PemCase cases[] = {
      {"public key", spki, ""},
      {"public key after other text", "key follows\n" + spki + "trailer\n", ""},
      {"label not examined", relabel(spki, "PUBLIC KEY", "RSA PUBLIC KEY"), ""},
      {"certificate", cert, ""},
      {"first block wins", cert + publicKeyPem(ec.get()), ""},
      {"no block", "not a key", "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key"},
      {"empty", "", "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key"},
      {"bad base64", "-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n",
       "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key"},
      {"EC key", publicKeyPem(ec.get()), "key is not a valid RSA public key"},
      {"EC certificate", certificatePem(selfSignedCertificate(ec.get(), "login").get()),
       "key is not a valid RSA public key"},
  };
  for (const auto& c : cases) {
    auto key = readRsaPublicKeyPem(c.pem);
    if (c.error.empty()) {
      // gtest evaluates the streamed operands only when the check fails, so error() is not called
      // on a good result.
      EXPECT_TRUE(key.ok()) << c.name << ": " << key.error().text();
    } else {
      ASSERT_FALSE(key.ok()) << c.name;
      EXPECT_EQ(key.error().text(), c.error) << c.name;
    }
  }
}

// The base64 of both blocks decodes, but the bytes are neither a SubjectPublicKeyInfo nor a
// certificate. A PKCS #1 body is the bare modulus and exponent, without the algorithm identifier
// that the reader looks for.
TEST(RsaVerifierTest, BodiesOfNeitherFormGiveTheCertificateReadersError) {
  const std::string cases[] = {
      pkcs1PublicKeyPem(sharedRsaKey()),
      "-----BEGIN PUBLIC KEY-----\nZ2FyYmFnZQ==\n-----END PUBLIC KEY-----\n",
  };
  for (const auto& pem : cases) {
    auto key = readRsaPublicKeyPem(pem);
    ASSERT_FALSE(key.ok()) << pem;
    // With start position 0, rfind() can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(key.error().text().rfind("x509: ", 0), 0u) << key.error().text();
  }
}

TEST(RsaVerifierTest, ChecksSignatures) {
  using testing::rsaSign;
  using testing::Scheme;
  auto key = readRsaPublicKeyPem(publicKeyPem(sharedRsaKey()));
  ASSERT_TRUE(key.ok());
  const std::string message = "header.claims";
  struct Case {
    std::string name;
    Hash hash;
    RsaScheme scheme;
    std::string signature;
    bool valid;
  };
  // verify() is never told the salt length, so the three PSS cases show that it copes with
  // different ones; 48 is the length in bytes of a SHA-384 digest.
  const Case cases[] = {
      {"pkcs1 sha256", Hash::kSha256, RsaScheme::kPkcs1v15,
       rsaSign(sharedRsaKey(), EVP_sha256(), Scheme::kPkcs1v15, message), true},
      {"pkcs1 sha512", Hash::kSha512, RsaScheme::kPkcs1v15,
       rsaSign(sharedRsaKey(), EVP_sha512(), Scheme::kPkcs1v15, message), true},
      {"pss salt 0", Hash::kSha256, RsaScheme::kPss,
       rsaSign(sharedRsaKey(), EVP_sha256(), Scheme::kPss, message, 0), true},
      {"pss salt = hash", Hash::kSha384, RsaScheme::kPss,
       rsaSign(sharedRsaKey(), EVP_sha384(), Scheme::kPss, message, 48), true},
      {"pss salt max", Hash::kSha512, RsaScheme::kPss,
       rsaSign(sharedRsaKey(), EVP_sha512(), Scheme::kPss, message, RSA_PSS_SALTLEN_MAX), true},
      {"hash differs", Hash::kSha384, RsaScheme::kPkcs1v15,
       rsaSign(sharedRsaKey(), EVP_sha256(), Scheme::kPkcs1v15, message), false},
      {"scheme differs", Hash::kSha256, RsaScheme::kPss,
       rsaSign(sharedRsaKey(), EVP_sha256(), Scheme::kPkcs1v15, message), false},
      {"other message", Hash::kSha256, RsaScheme::kPkcs1v15,
       rsaSign(sharedRsaKey(), EVP_sha256(), Scheme::kPkcs1v15, "other"), false},
      {"empty", Hash::kSha256, RsaScheme::kPkcs1v15, "", false},
      {"short", Hash::kSha256, RsaScheme::kPss, "abc", false},
  };
  for (const auto& c : cases) {
    const Status verified = (*key)->verify(c.hash, c.scheme, message, c.signature);
    EXPECT_EQ(verified.ok(), c.valid) << c.name;
    if (!verified.ok()) {
      // One text for every kind of failure: the caller can't learn which check refused the
      // signature.
      EXPECT_EQ(verified.error().text(), kRsaVerificationError) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrel::platform::jwt
