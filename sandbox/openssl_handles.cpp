/*
 * Creates keys and converts keys and certificates to and from PEM text by way of memory BIOs, with
 * every OpenSSL object it creates held in an owning handle.
 */
#include "openssl_handles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace kestrel::sandbox {
namespace {

// The pointer leads into the BIO's own buffer, so the bytes are copied out before the caller's
// handle frees it.
std::string drain(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The BIO reads `text` in place without copying it, so `text` must outlive the returned handle.
Bio readOnly(std::string_view text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

std::string openSslError(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  // Drops the errors queued behind the one just taken, so that a later failure on this thread does
  // not report them.
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

PKey generateRsaKey(unsigned bits) { return PKey(EVP_RSA_gen(bits)); }

PKey generateEcKey(const char* curve) { return PKey(EVP_EC_gen(curve)); }

PKey generateEd25519Key() { return PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }

std::string privateKeyPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return drain(bio.get());
}

std::string publicKeyPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key);
  return drain(bio.get());
}

std::string certificatePem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return drain(bio.get());
}

PKey readPrivateKey(std::string_view pem) {
  Bio bio = readOnly(pem);
  return PKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

X509Ptr readCertificate(std::string_view pem) {
  Bio bio = readOnly(pem);
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace kestrel::sandbox
