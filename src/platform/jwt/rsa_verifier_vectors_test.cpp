// The platform's RSA verifier against fixed keys and signatures, so that the
// same cases run on every platform (the OpenSSL-made fixtures of
// rsa_verifier_test.cpp exist only where OpenSSL does).
#include <gtest/gtest.h>

#include "platform/jwt/rsa_verifier.h"
#include "rsa_test_vectors.h"

namespace kestrel::platform::jwt {
namespace {

namespace v = testing::rsa_vectors;

// The table mixes three outcomes: a usable key, an exact error text, and an error known only by
// its prefix. An EC key and an EC certificate are both parsed without trouble and refused
// afterwards for their algorithm, hence a different text from that of the unreadable bodies.
TEST(RsaVerifierVectors, ReadsKeysAndCertificatesOrSaysWhyNot) {
  struct Case {
    std::string name;
    std::string pem;
    std::string error;  // empty: a usable RSA key; "x509: " a prefix
  } cases[] = {
      {"public key", v::kPublicKeyPem, ""},
      {"certificate", v::kCertificatePem, ""},
      {"text around", "key follows\n" + v::kPublicKeyPem + "trailer\n", ""},
      {"first block wins", v::kCertificatePem + v::kEcPublicKeyPem, ""},
      {"no block", "not a key", "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key"},
      {"bad base64", "-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n",
       "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key"},
      {"PKCS #1 body", v::kPkcs1PublicKeyPem, "x509: "},
      {"garbage body", "-----BEGIN PUBLIC KEY-----\nZ2FyYmFnZQ==\n-----END PUBLIC KEY-----\n",
       "x509: "},
      {"EC key", v::kEcPublicKeyPem, "key is not a valid RSA public key"},
      {"EC certificate", v::kEcCertificatePem, "key is not a valid RSA public key"},
  };
  for (const auto& c : cases) {
    auto key = readRsaPublicKeyPem(c.pem);
    // The prefix case needs its own branch ahead of the general one, which would compare the whole
    // text. What follows "x509: " comes from the platform's certificate reader and may differ
    // between platforms.
    if (c.error.empty()) {
      EXPECT_TRUE(key.ok()) << c.name << ": " << key.error().text();
    } else if (c.error == "x509: ") {
      ASSERT_FALSE(key.ok()) << c.name;
      EXPECT_EQ(key.error().text().rfind("x509: ", 0), 0u) << c.name << ": " << key.error().text();
    } else {
      ASSERT_FALSE(key.ok()) << c.name;
      EXPECT_EQ(key.error().text(), c.error) << c.name;
    }
  }
}

// A salt of 17 is neither the digest length, 0 nor the maximum, so it fails in a verifier that
// tries just the usual lengths. "one bit off" swaps byte 100 of a good signature for the same byte
// with its lowest bit inverted: the length is unchanged, so a length check alone can't refuse it.
// The signature must therefore be longer than 100 bytes.
TEST(RsaVerifierVectors, ChecksSignaturesOfEverySchemeAndSaltLength) {
  struct Case {
    std::string name;
    Hash hash;
    RsaScheme scheme;
    std::string signature;
    bool valid;
  } cases[] = {
      {"pkcs1 sha256", Hash::kSha256, RsaScheme::kPkcs1v15, v::kPkcs1Sha256, true},
      {"pkcs1 sha384", Hash::kSha384, RsaScheme::kPkcs1v15, v::kPkcs1Sha384, true},
      {"pkcs1 sha512", Hash::kSha512, RsaScheme::kPkcs1v15, v::kPkcs1Sha512, true},
      {"pss salt = hash", Hash::kSha256, RsaScheme::kPss, v::kPssSha256Salt32, true},
      {"pss salt 0", Hash::kSha256, RsaScheme::kPss, v::kPssSha256Salt0, true},
      {"pss salt 17", Hash::kSha256, RsaScheme::kPss, v::kPssSha256Salt17, true},
      {"pss sha384 salt 48", Hash::kSha384, RsaScheme::kPss, v::kPssSha384Salt48, true},
      {"pss sha512 salt max", Hash::kSha512, RsaScheme::kPss, v::kPssSha512SaltMax, true},
      {"hash differs", Hash::kSha384, RsaScheme::kPkcs1v15, v::kPkcs1Sha256, false},
      {"pss hash differs", Hash::kSha512, RsaScheme::kPss, v::kPssSha256Salt17, false},
      {"scheme differs", Hash::kSha256, RsaScheme::kPss, v::kPkcs1Sha256, false},
      {"pkcs1 for pss", Hash::kSha256, RsaScheme::kPkcs1v15, v::kPssSha256Salt32, false},
      {"empty", Hash::kSha256, RsaScheme::kPkcs1v15, "", false},
      {"short", Hash::kSha256, RsaScheme::kPss, "abc", false},
      {"one bit off", Hash::kSha256, RsaScheme::kPss,
       std::string(v::kPssSha256Salt17)
           .replace(100, 1, 1, static_cast<char>(v::kPssSha256Salt17[100] ^ 1)),
       false},
  };
  // The whole table runs once with the key read from the bare public key and once from the
  // certificate, since both ways must end in a verifier that behaves alike.
  for (const auto& pem : {v::kPublicKeyPem, v::kCertificatePem}) {
    auto key = readRsaPublicKeyPem(pem);
    // Stops the test here, because the loop below dereferences the key.
    ASSERT_TRUE(key.ok()) << key.error().text();
    for (const auto& c : cases) {
      const Status verified = (*key)->verify(c.hash, c.scheme, v::kMessage, c.signature);
      EXPECT_EQ(verified.ok(), c.valid) << c.name;
      if (!verified.ok()) {
        EXPECT_EQ(verified.error().text(), kRsaVerificationError) << c.name;
      }
    }
    // The table holds the message fixed, so this is the one check that a good signature fails for
    // another message.
    EXPECT_FALSE(
        (*key)->verify(Hash::kSha256, RsaScheme::kPkcs1v15, "other", v::kPkcs1Sha256).ok());
  }
}

}  // namespace
}  // namespace kestrel::platform::jwt
