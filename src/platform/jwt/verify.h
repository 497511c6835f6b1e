// Verification of a JWS in compact form ("header.claims.signature") with an
// RSA public key: form, algorithm, signature and time claims.
#pragma once

#include <string_view>

#include "platform/clock/clock.h"
#include "platform/json/value.h"
#include "platform/jwt/rsa_verifier.h"
#include "platform/result.h"

namespace kestrel::platform::jwt {

struct VerifiedToken {
  json::Value header;  // a JSON object
  json::Value claims;  // a JSON object
};

// The token's header names the algorithm; RS256/384/512 and PS256/384/512
// are checked with `key`, every other name fails. Error texts:
//   not three segments:       "token contains an invalid number of segments"
//   header not base64url and the token starts with "bearer " in any case:
//                             "tokenstring should not contain 'bearer '"
//   segment not base64url:    the decoder's text ("illegal base64url data ...")
//   header or claims not a JSON object: the JSON reader's text ("json: ...")
//   "alg" missing or not text: "signing method (alg) is unspecified."
//   "alg" not a known name:   "signing method (alg) is unavailable."
//   HS*, ES*, EdDSA:          "key is of invalid type"
//   "none":                   "'none' signature type is not allowed"
//   bad signature:            the RSA verifier's text
//   time claims:              see checkTimeClaims(); a signature error
//                             takes the place of their text.
// Segments are base64url without padding, strictly: a line break, a space
// or a "=" anywhere fails the token.
platform::Result<VerifiedToken> verifyToken(std::string_view token, const RsaVerifier& key,
                                            const clock::Clock& clock);

}  // namespace kestrel::platform::jwt
