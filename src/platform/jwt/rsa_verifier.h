// RSA signature checks with a public key, behind an interface so that each
// platform can use its own cryptography (OpenSSL here).
#pragma once

#include <memory>
#include <string_view>

#include "platform/result.h"

namespace kestrel::platform::jwt {

enum class Hash { kSha256, kSha384, kSha512 };

enum class RsaScheme {
  kPkcs1v15,  // RSASSA-PKCS1-v1_5
  kPss,       // RSASSA-PSS, MGF1 with the same hash, any salt length
};

class RsaVerifier {
 public:
  virtual ~RsaVerifier() = default;

  // Empty when `signature` is a valid signature of `message` under the key.
  virtual platform::Status verify(Hash hash, RsaScheme scheme, std::string_view message,
                                  std::string_view signature) const = 0;
};

// The error text of a signature that does not match the key.
inline constexpr std::string_view kRsaVerificationError = "rsa: verification error";

// Reads the first PEM block of `pem`, whatever its label, as a DER-encoded
// SubjectPublicKeyInfo, else as a DER-encoded X.509 certificate whose key is
// taken. Errors:
//   no PEM block:        "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key"
//   neither form:        the certificate reader's error, "x509: ..."
//   not an RSA key:      "key is not a valid RSA public key"
platform::Result<std::shared_ptr<const RsaVerifier>> readRsaPublicKeyPem(std::string_view pem);

}  // namespace kestrel::platform::jwt
