/*
 * Reads an RSA public key from PEM text and checks signatures with it through OpenSSL's EVP
 * interface. The reader decodes one PEM block, tries it as a bare public key and then as a
 * certificate, and hands the key to a verifier that owns it. OpenSSL reports failures on a
 * per-thread error queue, so each step clears the queue once done, and a reason must be fetched
 * before that.
 */
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "platform/jwt/rsa_verifier.h"

namespace kestrel::platform::jwt {
namespace {

// One deleter for all the OpenSSL types used here, the overload being picked by pointer type. The
// two character overloads are for buffers that OpenSSL allocated, which plain delete must not
// free.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
  void operator()(char* p) const { OPENSSL_free(p); }
};

template <class T>
using Owned = std::unique_ptr<T, Free>;

const EVP_MD* digestOf(Hash hash) {
  switch (hash) {
    case Hash::kSha256:
      return EVP_sha256();
    case Hash::kSha384:
      return EVP_sha384();
    case Hash::kSha512:
      return EVP_sha512();
  }
  return nullptr;
}

// Holds nothing but the key; each check makes its own digest context.
class OpenSslRsaVerifier final : public RsaVerifier {
 public:
  explicit OpenSslRsaVerifier(Owned<EVP_PKEY> key) : key_(std::move(key)) {}

  // All failures give the same text, whether the signature mismatched or OpenSSL could not set up
  // the check.
  platform::Status verify(Hash hash, RsaScheme scheme, std::string_view message,
                          std::string_view signature) const override {
    const bool ok = check(hash, scheme, message, signature);
    // Failed checks leave reasons on the thread's error queue; none of them
    // concern later calls.
    ERR_clear_error();
    if (!ok) return platform::Error(std::string(kRsaVerificationError));
    return {};
  }

 private:
  bool check(Hash hash, RsaScheme scheme, std::string_view message,
             std::string_view signature) const {
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
    const EVP_MD* md = digestOf(hash);
    // This call also fills pctx, so the padding can only be set after it.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key_.get()) != 1) {
      return false;
    }
    // The padding goes first, as OpenSSL accepts a salt length only once PSS is chosen. AUTO takes
    // that length from the signature itself.
    if (scheme == RsaScheme::kPss) {
      if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
          EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1 ||
          EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) != 1) {
        return false;
      }
    } else if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
      return false;
    }
    // The result is 1 for a match, 0 for a mismatch and may be negative for other errors, so it is
    // compared with 1 and not used as a truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
  }

  Owned<EVP_PKEY> key_;
};

// Takes the newest reason and empties the queue, so a second call in a row gives "unknown error".
std::string lastOpenSslReason() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? reason : "unknown error";
}

// DER readers that insist on using every byte, as a strict reader does.
Owned<EVP_PKEY> readPublicKeyInfo(const unsigned char* der, long len) {
  // d2i_PUBKEY moves the pointer past what it consumed, so it gets a copy and der stays as the
  // base. If the key takes 294 of 295 bytes, p stops at der + 294 and the key is dropped.
  const unsigned char* p = der;
  Owned<EVP_PKEY> key(d2i_PUBKEY(nullptr, &p, len));
  if (key && p != der + len) key.reset();
  return key;
}

platform::Result<Owned<EVP_PKEY>> readCertificateKey(const unsigned char* der, long len) {
  const unsigned char* p = der;
  Owned<X509> cert(d2i_X509(nullptr, &p, len));
  if (!cert) return platform::Error("x509: malformed certificate: " + lastOpenSslReason());
  if (p != der + len) return platform::Error("x509: trailing data after the certificate");
  // X509_get_pubkey returns a reference of its own, so the key outlives the certificate freed at
  // the end of this function.
  Owned<EVP_PKEY> key(X509_get_pubkey(cert.get()));
  if (!key)
    return platform::Error("x509: cannot read the certificate's key: " + lastOpenSslReason());
  return key;
}

}  // namespace

platform::Result<std::shared_ptr<const RsaVerifier>> readRsaPublicKeyPem(std::string_view pem) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  char* rawName = nullptr;
  char* rawHeader = nullptr;
  unsigned char* rawData = nullptr;
  long len = 0;
  const int found = bio ? PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &len) : 0;
  // The buffers get owners before the first return, so every path frees them; after a failed read
  // they are still null, which is harmless. The label and header are not looked at.
  Owned<char> name(rawName), header(rawHeader);
  Owned<unsigned char> data(rawData);
  ERR_clear_error();
  if (found != 1) {
    return platform::Error("invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key");
  }

  Owned<EVP_PKEY> key = readPublicKeyInfo(data.get(), len);
  // Drops the reasons left by the first attempt, so that a certificate error below reports only
  // its own.
  ERR_clear_error();
  if (!key) {
    auto fromCertificate = readCertificateKey(data.get(), len);
    if (!fromCertificate) return fromCertificate.error();
    key = std::move(fromCertificate.value());
  }
  // Both readers accept other key types, such as elliptic-curve keys, and those stop here. So does
  // a key marked as RSA-PSS only, which has a different id in OpenSSL.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return platform::Error("key is not a valid RSA public key");
  }
  return std::shared_ptr<const RsaVerifier>(std::make_shared<OpenSslRsaVerifier>(std::move(key)));
}

}  // namespace kestrel::platform::jwt
