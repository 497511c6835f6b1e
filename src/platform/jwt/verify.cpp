/*
 * Verifies a compact token in fixed steps: split it at the dots, decode and parse header and
 * claims, look up the algorithm, then check signature and times. Each step returns its own error
 * at once, so the order decides which text a token with several faults gets. The time check is the
 * exception: its result is held back until the signature has passed. The parsed header and claims
 * are handed out only after all checks succeed.
 */
#include "platform/jwt/verify.h"

#include <vector>

#include "platform/jwt/algorithm.h"
#include "platform/jwt/time_claims.h"
#include "platform/text/ascii.h"
#include "platform/text/base64url.h"

namespace kestrel::platform::jwt {
namespace {

// Returns views into the token, so the token must outlive them. There is always at least one part:
// an empty token gives one empty part, and a final dot adds an empty last one.
std::vector<std::string_view> splitSegments(std::string_view token) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = token.find('.', start);
    // Without a further dot the count becomes huge, and substr() cuts it to the rest of the token.
    parts.push_back(token.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool startsWithBearer(std::string_view token) {
  constexpr std::string_view kBearer = "bearer ";
  if (token.size() < kBearer.size()) return false;
  return text::asciiEqualsIgnoringCase(token.substr(0, kBearer.size()), kBearer);
}

// A segment's JSON object; null counts as an empty object.
platform::Result<json::Value> readObject(std::string_view bytes) {
  auto value = json::parse(bytes);
  if (!value) return value.error();
  if (value->is_null()) return json::Value(boost::json::object());
  if (!value->is_object()) {
    return platform::Error("json: cannot decode " + std::string(json::kindName(*value)) +
                           " into value of type object");
  }
  return value;
}

// The signature check for the header's algorithm, in the order the checks
// of each family run: some refuse the key before looking at the signature.
platform::Status checkSignature(const Algorithm& alg, std::string_view signingInput,
                                std::string_view signatureSegment, const RsaVerifier& key) {
  switch (alg.family) {
    case AlgorithmFamily::kNone:
      return platform::Error("'none' signature type is not allowed");
    case AlgorithmFamily::kHmac:
    case AlgorithmFamily::kEdDsa:
      return platform::Error("key is of invalid type");
    case AlgorithmFamily::kEcdsa: {
      // The segment is decoded although the key can't be used, so that a malformed one reports the
      // decoder's error; the two families above refuse the key without looking at it.
      auto signature = text::decodeBase64UrlStrict(signatureSegment);
      if (!signature) return signature.error();
      return platform::Error("key is of invalid type");
    }
    case AlgorithmFamily::kRsaPkcs1v15:
    case AlgorithmFamily::kRsaPss: {
      auto signature = text::decodeBase64UrlStrict(signatureSegment);
      if (!signature) return signature.error();
      const auto scheme =
          alg.family == AlgorithmFamily::kRsaPss ? RsaScheme::kPss : RsaScheme::kPkcs1v15;
      return key.verify(alg.hash, scheme, signingInput, *signature);
    }
  }
  return platform::Error("key is of invalid type");
}

}  // namespace

platform::Result<VerifiedToken> verifyToken(std::string_view token, const RsaVerifier& key,
                                            const clock::Clock& clock) {
  const auto parts = splitSegments(token);
  if (parts.size() != 3) return platform::Error("token contains an invalid number of segments");

  auto headerBytes = text::decodeBase64UrlStrict(parts[0]);
  if (!headerBytes) {
    // The space in the prefix is no base64url character, so a prefixed token fails to decode and
    // gets this clearer text.
    if (startsWithBearer(token)) return platform::Error("tokenstring should not contain 'bearer '");
    return headerBytes.error();
  }
  auto header = readObject(*headerBytes);
  if (!header) return header.error();

  auto claimsBytes = text::decodeBase64UrlStrict(parts[1]);
  if (!claimsBytes) return claimsBytes.error();
  auto claims = readObject(*claimsBytes);
  if (!claims) return claims.error();

  const auto* alg = header->as_object().if_contains("alg");
  if (alg == nullptr || !alg->is_string()) {
    return platform::Error("signing method (alg) is unspecified.");
  }
  const auto algorithm = findAlgorithm(alg->get_string());
  if (!algorithm) return platform::Error("signing method (alg) is unavailable.");

  // Evaluated here but reported only after the signature check.
  const platform::Status timeFailure = checkTimeClaims(*claims, clock.now());
  // The signature covers the encoded text as received, including the dot between the segments:
  // lengths 20 and 40 give 61 characters. Encoding the parsed JSON again could yield other bytes.
  const std::string_view signingInput = token.substr(0, parts[0].size() + 1 + parts[1].size());
  if (const platform::Status signature = checkSignature(*algorithm, signingInput, parts[2], key);
      !signature.ok()) {
    return signature.error();
  }
  if (!timeFailure.ok()) return timeFailure.error();

  return VerifiedToken{std::move(header.value()), std::move(claims.value())};
}

}  // namespace kestrel::platform::jwt
