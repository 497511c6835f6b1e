/*
 * Looks up a token's algorithm name in a fixed table that gives its family and hash.
 */
#include "platform/jwt/algorithm.h"

namespace kestrel::platform::jwt {
namespace {

// A row means that the name is known, not that it is accepted: the HMAC, ECDSA, EdDSA and "none"
// rows let a caller tell these apart from unknown names.
constexpr Algorithm kAlgorithms[] = {
    {"RS256", AlgorithmFamily::kRsaPkcs1v15, Hash::kSha256},
    {"RS384", AlgorithmFamily::kRsaPkcs1v15, Hash::kSha384},
    {"RS512", AlgorithmFamily::kRsaPkcs1v15, Hash::kSha512},
    {"PS256", AlgorithmFamily::kRsaPss, Hash::kSha256},
    {"PS384", AlgorithmFamily::kRsaPss, Hash::kSha384},
    {"PS512", AlgorithmFamily::kRsaPss, Hash::kSha512},
    {"HS256", AlgorithmFamily::kHmac, Hash::kSha256},
    {"HS384", AlgorithmFamily::kHmac, Hash::kSha384},
    {"HS512", AlgorithmFamily::kHmac, Hash::kSha512},
    {"ES256", AlgorithmFamily::kEcdsa, Hash::kSha256},
    {"ES384", AlgorithmFamily::kEcdsa, Hash::kSha384},
    {"ES512", AlgorithmFamily::kEcdsa, Hash::kSha512},
    {"EdDSA", AlgorithmFamily::kEdDsa, Hash::kSha512},
    {"none", AlgorithmFamily::kNone, Hash::kSha256},
};

}  // namespace

// The match is exact, case included: "rs256" finds nothing. The returned copy's name points at a
// string literal, so it stays valid.
std::optional<Algorithm> findAlgorithm(std::string_view name) {
  for (const auto& a : kAlgorithms) {
    if (a.name == name) return a;
  }
  return std::nullopt;
}

}  // namespace kestrel::platform::jwt
