// Keys, certificates and signed tokens made on the spot with OpenSSL, for
// tests of token verification and TLS. Header-only; aborts the test on any
// OpenSSL failure, since that is a broken test set-up and not a finding.
#pragma once

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace kestrel::testing {

struct OpenSslFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(OSSL_ENCODER_CTX* p) const { OSSL_ENCODER_CTX_free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using Cert = std::unique_ptr<X509, OpenSslFree>;

inline void require(bool ok) {
  if (!ok) std::abort();
}

inline PKey generateRsaKey(unsigned bits = 2048) {
  PKey key(EVP_RSA_gen(bits));
  require(key != nullptr);
  return key;
}

inline PKey generateEcKey() {
  PKey key(EVP_EC_gen("P-256"));
  require(key != nullptr);
  return key;
}

// One RSA key per test process: generating keys is slow.
inline EVP_PKEY* sharedRsaKey() {
  static PKey key = generateRsaKey();
  return key.get();
}

template <class Write>
std::string pemOf(Write write) {
  std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
  require(write(bio.get()) == 1);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// "-----BEGIN PUBLIC KEY-----" (SubjectPublicKeyInfo).
inline std::string publicKeyPem(EVP_PKEY* key) {
  return pemOf([key](BIO* b) { return PEM_write_bio_PUBKEY(b, key); });
}

// "-----BEGIN RSA PUBLIC KEY-----" (PKCS #1 RSAPublicKey): an RSA key's own
// structure, which OpenSSL 3 writes only through its encoders.
inline std::string pkcs1PublicKeyPem(EVP_PKEY* key) {
  return pemOf([key](BIO* b) {
    std::unique_ptr<OSSL_ENCODER_CTX, OpenSslFree> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
    return encoder != nullptr ? OSSL_ENCODER_to_bio(encoder.get(), b) : 0;
  });
}

inline std::string privateKeyPem(EVP_PKEY* key) {
  return pemOf([key](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

// A self-signed certificate for `host`, valid from an hour ago for a day.
// Its subject alternative names are `altNames` ("DNS:a,IP:127.0.0.1"), or
// `host` alone when that is empty.
inline Cert selfSignedCertificate(EVP_PKEY* key, const std::string& host,
                                  const std::string& altNames = "") {
  Cert cert(X509_new());
  require(cert != nullptr);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::string san = !altNames.empty() ? altNames
                          : host.find_first_not_of("0123456789.") == std::string::npos
                              ? "IP:" + host
                              : "DNS:" + host;
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
  require(ext != nullptr);
  X509_add_ext(cert.get(), ext, -1);
  X509_EXTENSION_free(ext);
  require(X509_sign(cert.get(), key, EVP_sha256()) > 0);
  return cert;
}

inline std::string certificatePem(X509* cert) {
  return pemOf([cert](BIO* b) { return PEM_write_bio_X509(b, cert); });
}

inline std::string base64Url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = acc << 8 | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[acc >> bits & 63];
    }
  }
  if (bits > 0) out += kAlphabet[acc << (6 - bits) & 63];
  return out;
}

enum class Scheme { kPkcs1v15, kPss };

// Signs `message` with an RSA key. `saltLength` applies to PSS only.
inline std::string rsaSign(EVP_PKEY* key, const EVP_MD* md, Scheme scheme, std::string_view message,
                           int saltLength = -1 /* RSA_PSS_SALTLEN_DIGEST */) {
  std::unique_ptr<EVP_MD_CTX, OpenSslFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  require(EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key) == 1);
  if (scheme == Scheme::kPss) {
    require(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1);
    require(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLength) == 1);
    require(EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) == 1);
  } else {
    require(EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1);
  }
  std::size_t len = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  require(EVP_DigestSign(ctx.get(), nullptr, &len, data, message.size()) == 1);
  std::string sig(len, '\0');
  require(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, data,
                         message.size()) == 1);
  sig.resize(len);
  return sig;
}

// A compact JWS over the given header and claims texts, signed according to
// the header's algorithm name ("RS256" ... "PS512"); other names get the
// signature segment `otherSignature`.
inline std::string mintToken(EVP_PKEY* key, std::string_view alg, const std::string& headerJson,
                             const std::string& claimsJson, int saltLength = -1,
                             const std::string& otherSignature = "c2ln") {
  const std::string input = base64Url(headerJson) + "." + base64Url(claimsJson);
  const EVP_MD* md = nullptr;
  if (alg.size() == 5 && (alg[0] == 'R' || alg[0] == 'P') && alg[1] == 'S') {
    md = alg.substr(2) == "256"   ? EVP_sha256()
         : alg.substr(2) == "384" ? EVP_sha384()
                                  : EVP_sha512();
  }
  if (md == nullptr) return input + "." + otherSignature;
  const Scheme scheme = alg[0] == 'P' ? Scheme::kPss : Scheme::kPkcs1v15;
  return input + "." + base64Url(rsaSign(key, md, scheme, input, saltLength));
}

}  // namespace kestrel::testing
