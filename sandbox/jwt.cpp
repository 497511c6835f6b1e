/*
 * Mints signed JWTs and checks RSA-signed ones, using OpenSSL. Minting builds the header, encodes
 * header and claims, and signs that exact text with the key or secret the algorithm calls for;
 * checking splits the token at its dots and verifies the signature over the same encoded text.
 * Errors travel as strings beside the result, and an empty one means success.
 */
#include "jwt.h"

#include <algorithm>

#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include "base64.h"
#include "json_value.h"

namespace kestrel::sandbox {
namespace {

// Goes by the last three characters: "PS384" gives SHA-384. "EdDSA" ends in "DSA" and gives
// nullptr, as does any name without a known size.
const EVP_MD* digestOf(const std::string& alg) {
  std::string bits = alg.size() >= 3 ? alg.substr(alg.size() - 3) : "";
  if (bits == "256") return EVP_sha256();
  if (bits == "384") return EVP_sha384();
  if (bits == "512") return EVP_sha512();
  return nullptr;
}

// Success is told by an empty error, not by the bytes: the algorithm "none" has a valid result
// with both empty.
struct Signature {
  std::string bytes;
  std::string error;
};

// A padding of 0 means the key is not RSA and sets no padding options. `md` is null for Ed25519,
// which hashes internally and can only sign in the one-shot form used here. pctx belongs to ctx
// and is not freed separately.
Signature signWithKey(EVP_PKEY* key, const EVP_MD* md, int padding, int saltLength,
                      const std::string& input) {
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key) != 1) {
    return {"", openSslError("cannot start signing")};
  }
  if (padding != 0) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, padding);
    if (padding == RSA_PKCS1_PSS_PADDING) EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLength);
  }
  std::size_t size = 0;
  auto data = reinterpret_cast<const unsigned char*>(input.data());
  // This first call only asks for the largest possible size. The second may write less, as a
  // DER-encoded ECDSA signature varies in length, hence the resize at the end.
  if (EVP_DigestSign(ctx.get(), nullptr, &size, data, input.size()) != 1) {
    return {"", openSslError("cannot sign")};
  }
  std::string out(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, data,
                     input.size()) != 1) {
    return {"", openSslError("cannot sign")};
  }
  out.resize(size);
  return {out, ""};
}

// JWS wants r and s side by side at the curve's size, not DER.
Signature derToRaw(const Signature& der, std::size_t half) {
  if (!der.error.empty()) return der;
  auto p = reinterpret_cast<const unsigned char*>(der.bytes.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.bytes.size()));
  if (!sig) return {"", "cannot read the ECDSA signature"};
  std::string raw(2 * half, '\0');
  // Padded on the left with zeros, since r or s may be numerically short while the reader splits
  // by position: for ES256 each takes 32 bytes, 64 in all.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()),
               static_cast<int>(half));
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data() + half),
               static_cast<int>(half));
  ECDSA_SIG_free(sig);
  return {raw, ""};
}

Signature sign(const MintRequest& request, EVP_PKEY* rsaKey, const std::string& input) {
  const std::string& alg = request.alg;
  if (alg == "none") return {"", ""};
  // Owns the key read or generated below, so it has to live until signing is done; the branches
  // pass on only its raw pointer.
  PKey ownKey;
  if (!request.keyPem.empty()) {
    ownKey = readPrivateKey(request.keyPem);
    if (!ownKey) return {"", "cannot read the key: " + openSslError("not a PEM private key")};
  }
  const EVP_MD* md = digestOf(alg);
  std::string family = alg.substr(0, 2);
  // Handled before the check of md, which is null for this algorithm.
  if (alg == "EdDSA") {
    // A key generated here is gone when the function returns, so nobody holds the public half to
    // verify the token with. The same goes for the EC key below.
    if (!ownKey) ownKey = generateEd25519Key();
    return signWithKey(ownKey.get(), nullptr, 0, 0, input);
  }
  if (!md) return {"", "unknown algorithm " + alg};
  if (family == "HS") {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    HMAC(md, request.hmacSecret.data(), static_cast<int>(request.hmacSecret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &size);
    return {std::string(reinterpret_cast<char*>(mac), size), ""};
  }
  if (family == "RS" || family == "PS") {
    // A key from the request takes precedence over the shared one.
    EVP_PKEY* key = ownKey ? ownKey.get() : rsaKey;
    if (family == "RS") return signWithKey(key, md, RSA_PKCS1_PADDING, 0, input);
    // -1 asks for a salt as long as the digest and -2 for the longest that fits the key; other
    // values are passed on as the length itself.
    int salt = request.pssSaltLength == -1   ? RSA_PSS_SALTLEN_DIGEST
               : request.pssSaltLength == -2 ? RSA_PSS_SALTLEN_MAX
                                             : request.pssSaltLength;
    return signWithKey(key, md, RSA_PKCS1_PSS_PADDING, salt, input);
  }
  if (family == "ES") {
    // P-521 numbers have 521 bits, which take 66 bytes.
    std::size_t half = alg == "ES256" ? 32 : alg == "ES384" ? 48 : 66;
    if (!ownKey) ownKey = generateEcKey(half == 32 ? "P-256" : half == 48 ? "P-384" : "P-521");
    return derToRaw(signWithKey(ownKey.get(), md, 0, 0, input), half);
  }
  return {"", "unknown algorithm " + alg};
}

}  // namespace

MintResult mintToken(const MintRequest& request, EVP_PKEY* rsaKey, const std::string& rsaKeyId) {
  json::object header = {{"alg", request.alg}, {"typ", "JWT"}};
  // The key id is added only when the shared RSA key signs; with a key from the request it would
  // name the wrong one.
  bool ownRsaKey = request.alg.size() > 2 &&
                   (request.alg.starts_with("RS") || request.alg.starts_with("PS")) &&
                   request.keyPem.empty();
  if (ownRsaKey) header["kid"] = rsaKeyId;
  if (const auto* extra = request.header.if_object()) {
    // Applied last, so a request can replace "alg" or "kid" in the header. The signature still
    // follows request.alg, which lets the two disagree.
    for (const auto& m : *extra) header.insert_or_assign(m.key(), m.value());
  }
  std::string input =
      base64UrlEncode(dumpJson(header)) + "." + base64UrlEncode(dumpJson(request.claims));
  Signature signature = sign(request, rsaKey, input);
  if (!signature.error.empty()) return {"", signature.error};
  return {input + "." + base64UrlEncode(signature.bytes), ""};
}

// Returns the claims only after the signature has matched; until then they are merely parsed.
CheckedToken checkSignature(const std::string& token, EVP_PKEY* key) {
  std::size_t first = token.find('.');
  std::size_t second = first == std::string::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required, so an unsigned token must still end in a dot to get past this
  // point.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
    return {{}, "malformed token"};
  }
  auto header = base64DecodeAnyAlphabet(token.substr(0, first));
  auto claims = base64DecodeAnyAlphabet(token.substr(first + 1, second - first - 1));
  auto signature = base64DecodeAnyAlphabet(token.substr(second + 1));
  if (!header || !claims || !signature) return {{}, "malformed token"};
  auto headerJson = parseJson(*header);
  auto claimsJson = parseJson(*claims);
  if (!headerJson || !claimsJson || !headerJson->is_object() || !claimsJson->is_object()) {
    return {{}, "malformed token"};
  }
  std::string name;
  if (const auto* alg = member(*headerJson, "alg")) convert(*alg, name);
  // Only RSA names are accepted, as the token itself supplies the name: "none" and the HMAC family
  // are refused before the key is touched.
  static const char* kAccepted[] = {"RS256", "RS384", "RS512", "PS256", "PS384", "PS512"};
  if (std::find(std::begin(kAccepted), std::end(kAccepted), name) == std::end(kAccepted)) {
    return {{}, "unsupported signing algorithm"};
  }
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestVerifyInit(ctx.get(), &pctx, digestOf(name), nullptr, key) != 1) {
    return {{}, openSslError("cannot verify")};
  }
  if (name.starts_with("PS")) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    // The salt length is recovered from the signature, so tokens minted with different salt
    // lengths can be verified.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO);
  }
  // The text as received, up to the second dot; encoding the parsed JSON again could give
  // different bytes.
  std::string_view input(token.data(), second);
  int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char*>(input.data()),
                            input.size());
  // A failed verification leaves entries in OpenSSL's error queue, which could otherwise turn up
  // in the message of a later, unrelated failure.
  ERR_clear_error();
  if (ok != 1) return {{}, "signature does not match"};
  return {std::move(*claimsJson), ""};
}

}  // namespace kestrel::sandbox
