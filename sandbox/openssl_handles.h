// Owning handles and small helpers for the OpenSSL objects the sandbox uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace kestrel::sandbox {

template <auto Free>
struct OpenSslFree {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

using PKey = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using SslCtx = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using Bio = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;

// The text of the oldest queued OpenSSL error, or `fallback` when none.
std::string openSslError(std::string_view fallback);

PKey generateRsaKey(unsigned bits);
// curve: "P-256", "P-384", "P-521".
PKey generateEcKey(const char* curve);
PKey generateEd25519Key();

std::string privateKeyPem(EVP_PKEY* key);
std::string publicKeyPem(EVP_PKEY* key);
std::string certificatePem(X509* cert);
PKey readPrivateKey(std::string_view pem);
X509Ptr readCertificate(std::string_view pem);

}  // namespace kestrel::sandbox
