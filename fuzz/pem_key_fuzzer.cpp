// Reading a public key from PEM text, as the login service's key endpoint
// hands it over. A key that reads must refuse a signature that is not one.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/jwt/rsa_verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  namespace jwt = platform::jwt;
  auto key = jwt::readRsaPublicKeyPem(fuzz::asText(data, size));
  if (!key) {
    fuzz::check(!key.error().text().empty(), "a refusal has a text");
    return 0;
  }
  const std::string signature(256, '\x01');
  for (auto scheme : {jwt::RsaScheme::kPkcs1v15, jwt::RsaScheme::kPss}) {
    fuzz::check((*key)->verify(jwt::Hash::kSha256, scheme, "message", signature).has_value(),
                "a made-up signature is refused");
  }
  return 0;
}
