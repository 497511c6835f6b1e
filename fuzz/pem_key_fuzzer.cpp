// Reading a public key from PEM text, as the login service's key endpoint
// hands it over. A key that reads must refuse a signature that is not one.
// The PEM block reader of the platforms without a PEM-reading library gets
// the same text.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/jwt/rsa_verifier.h"
#include "platform/text/pem_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  namespace jwt = platform::jwt;
  const std::string_view text = fuzz::asText(data, size);
  if (const auto block = platform::text::firstPemBlock(text)) {
    fuzz::check(text.find("-----BEGIN " + block->label + "-----") != std::string_view::npos,
                "a block's label is the one its first line names");
  }
  auto key = jwt::readRsaPublicKeyPem(text);
  if (!key) {
    fuzz::check(!key.error().text().empty(), "a refusal has a text");
    return 0;
  }
  const std::string signature(256, '\x01');
  for (auto scheme : {jwt::RsaScheme::kPkcs1v15, jwt::RsaScheme::kPss}) {
    fuzz::check(!(*key)->verify(jwt::Hash::kSha256, scheme, "message", signature).ok(),
                "a made-up signature is refused");
  }
  return 0;
}
