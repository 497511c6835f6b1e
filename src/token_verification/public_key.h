// The login service's public key: fetched from "<issuer>/token_key" once and
// then taken from the cache, as PEM text that is read anew on every use.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "caches/quib_cache.h"
#include "platform/http/transport.h"
#include "platform/jwt/rsa_verifier.h"
#include "platform/result.h"

namespace kestrel::token_verification {

// How long a fetched key text is kept.
inline constexpr std::chrono::minutes kPublicKeyLifetime{1440};
// The key fetch's limit, body included.
inline constexpr std::chrono::seconds kPublicKeyFetchTimeout{60};

// The request that fetches the key under `issuer`.
platform::http::Request publicKeyRequest(const std::string& issuer);

// The key under `issuer` in `publicKeyCache`, else GET issuer + "/token_key"
// (any status) and the text of its JSON member "value", cached before it is
// read, so a text that is not a key fails again from the cache. Errors:
//   exchange failed or timed out:  the HTTP client's error
//   body not JSON:                 "failed to decode response: " + the
//                                  decoder's error (kept as the cause)
//   body cut short or timed out:   "failed to decode response: " + the
//                                  HTTP client's body error (the cause)
//   no text member "value":        "unable to decode token key JSON"
//   text not a key:                see platform::jwt::readRsaPublicKeyPem
platform::Result<std::shared_ptr<const platform::jwt::RsaVerifier>> GetPublicKey(
    const std::string& issuer, platform::http::Transport& transport,
    caches::QuibCache& publicKeyCache);

}  // namespace kestrel::token_verification
