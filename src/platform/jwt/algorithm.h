// The signing algorithms a token header may name, and how each one fares
// with an RSA public key.
#pragma once

#include <optional>
#include <string_view>

#include "platform/jwt/rsa_verifier.h"

namespace kestrel::platform::jwt {

enum class AlgorithmFamily {
  kRsaPkcs1v15,  // RS256, RS384, RS512
  kRsaPss,       // PS256, PS384, PS512
  kHmac,         // HS*: refused, the key is of the wrong kind
  kEcdsa,        // ES*: refused likewise, after the signature segment decodes
  kEdDsa,        // EdDSA: refused likewise
  kNone,         // "none": never accepted
};

struct Algorithm {
  std::string_view name;
  AlgorithmFamily family;
  Hash hash;
};

// Empty for a name outside the table (the token is then refused as
// "unavailable").
std::optional<Algorithm> findAlgorithm(std::string_view name);

}  // namespace kestrel::platform::jwt
