#include "token_verification/public_key.h"

#include "platform/http/client.h"
#include "platform/http/request_builder.h"
#include "platform/json/value.h"

namespace kestrel::token_verification {
namespace {

using platform::Error;
using KeyResult = platform::Result<std::shared_ptr<const platform::jwt::RsaVerifier>>;

// The body read as one JSON value that must be an object or null (null has
// no members); anything else is a decoding failure.
platform::Result<platform::json::Value> decodeKeyResponse(const std::string& body) {
  auto value = platform::json::parse(body);
  if (!value) return value.error();
  if (!value->is_object() && !value->is_null()) {
    return Error("json: cannot decode " + std::string(platform::json::kindName(*value)) +
                 " into value of type map of string to any");
  }
  return value;
}

}  // namespace

platform::http::Request publicKeyRequest(const std::string& issuer) {
  return platform::http::RequestBuilder("GET", issuer + "/token_key").build();
}

KeyResult GetPublicKey(const std::string& issuer, platform::http::Transport& transport,
                       caches::QuibCache& publicKeyCache) {
  if (auto [cached, found] = publicKeyCache.CacheLookUp(issuer); found) {
    return platform::jwt::readRsaPublicKeyPem(cached);
  }

  platform::http::Client client(transport, kPublicKeyFetchTimeout);
  auto response = client.send(publicKeyRequest(issuer));
  if (!response) return response.error();
  // The body is read by the decoding, so a body cut short (or the time limit
  // running out while it arrives) fails the decoding, whatever was read.
  if (response->bodyError) return Error::wrap("failed to decode response: ", *response->bodyError);

  auto decoded = decodeKeyResponse(response->body);
  if (!decoded) return Error::wrap("failed to decode response: ", decoded.error());

  const auto* body = decoded->if_object();
  const auto* value = body != nullptr ? body->if_contains("value") : nullptr;
  if (value == nullptr || !value->is_string()) {
    return Error("unable to decode token key JSON");
  }
  const std::string pem(value->get_string());
  publicKeyCache.CachePopulate(issuer, pem, kPublicKeyLifetime);
  return platform::jwt::readRsaPublicKeyPem(pem);
}

}  // namespace kestrel::token_verification
