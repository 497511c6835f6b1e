/*
 * Supplies TLS server contexts whose certificates are either valid or wrong in one chosen way.
 * Opening a directory loads its CA or creates and saves one, then makes a second, unsaved CA and
 * one key for the leaf certificates; this has to succeed before contexts can be asked for. A
 * request for a host and a fault is answered from a cache under a lock, or by signing a new
 * certificate with the matching CA and keeping its context.
 */
#include "certificate_authority.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <openssl/x509v3.h>

namespace kestrel::sandbox {
namespace {

constexpr long kDay = 24 * 3600;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A short write counts as failure. The mode given to open() applies only when the file is created,
// and the umask can reduce it, so it is set again on the open descriptor.
bool writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::fchmod(fd, mode);  // the umask must not widen or narrow what we asked for
  ::close(fd);
  return ok;
}

// The context names the issuer and subject certificates, from which values such as "hash" and
// "keyid" are worked out. X509_add_ext() stores a copy, so the extension is freed here either way.
bool addExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

void setSerial(X509* cert) {
  static std::mt19937_64 random{std::random_device{}()};
  // The shift clears the top bit, so the serial is a positive number that fits in eight bytes.
  // Random serials keep certificates of one issuer apart without a stored counter.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), random() >> 1);
}

X509Ptr makeCaCertificate(EVP_PKEY* key, const std::string& commonName) {
  X509Ptr cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  setSerial(cert.get());
  // Starting a day in the past lets a client whose clock runs somewhat behind accept a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10 * 365 * kDay);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("kestrel sandbox"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  // Issuer and subject are the same certificate, as it signs itself. The authority key identifier
  // is copied from the issuer's subject key identifier, so that one must be added first, and the
  // public key must be set before both.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(cert.get(), key, EVP_sha256())) return nullptr;
  return cert;
}

}  // namespace

CertificateAuthority::Loaded CertificateAuthority::openIn(const std::string& dir) {
  std::unique_ptr<CertificateAuthority> ca(new CertificateAuthority());
  std::filesystem::path certPath = std::filesystem::path(dir) / "ca.pem";
  std::filesystem::path keyPath = std::filesystem::path(dir) / "ca-key.pem";
  ca->certificateFile_ = certPath.string();
  // Both files are needed to reuse the CA; if either is missing, a new pair is made and written
  // over what is there. Reuse lets clients that already trust ca.pem go on doing so across runs.
  if (std::filesystem::exists(certPath) && std::filesystem::exists(keyPath)) {
    ca->caKey_ = readPrivateKey(readFile(keyPath));
    ca->caCert_ = readCertificate(readFile(certPath));
    if (!ca->caKey_ || !ca->caCert_) {
      return {nullptr, "cannot read the CA in " + dir + ": " + openSslError("bad PEM")};
    }
  } else {
    ca->caKey_ = generateEcKey("P-256");
    ca->caCert_ = makeCaCertificate(ca->caKey_.get(), "kestrel sandbox CA");
    if (!ca->caCert_) return {nullptr, "cannot make the CA: " + openSslError("signing failed")};
    if (!writeFile(keyPath, privateKeyPem(ca->caKey_.get()), 0600) ||
        !writeFile(certPath, certificatePem(ca->caCert_.get()), 0644)) {
      return {nullptr, "cannot write the CA into " + dir};
    }
  }
  // The stranger CA stays in memory and is made anew each time, so trusting ca.pem does not extend
  // to what it signs.
  ca->strangerKey_ = generateEcKey("P-256");
  ca->strangerCert_ = makeCaCertificate(ca->strangerKey_.get(), "kestrel sandbox stranger CA");
  ca->leafKey_ = generateEcKey("P-256");
  if (!ca->strangerCert_ || !ca->leafKey_) {
    return {nullptr, "cannot make keys: " + openSslError("key generation failed")};
  }
  return {std::move(ca), ""};
}

X509Ptr CertificateAuthority::issue(const std::string& host, Fault::Certificate kind) {
  // Key and certificate are switched together: the signature must match the issuer named in the
  // leaf, so that the unknown issuer is the only thing wrong with it.
  bool stranger = kind == Fault::Certificate::kUntrustedIssuer;
  EVP_PKEY* issuerKey = stranger ? strangerKey_.get() : caKey_.get();
  X509* issuerCert = stranger ? strangerCert_.get() : caCert_.get();
  std::string name = kind == Fault::Certificate::kWrongHost ? "wrong-host.sandbox.invalid" : host;

  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  setSerial(cert.get());
  if (kind == Fault::Certificate::kExpired) {
    // The whole period, from 30 days ago to one day ago, lies in the past, so a small clock
    // difference does not make the certificate valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -30 * kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), -kDay);
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365 * kDay);
  }
  X509_set_pubkey(cert.get(), leafKey_.get());
  // A longer name leaves the subject without a common name; the host still stands in the subject
  // alternative name below.
  if (name.size() <= 64) {  // the longest common name X.509 allows
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  }
  // Must equal the issuer's subject name, by which clients find the next certificate in the chain.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuerCert, cert.get(), nullptr, nullptr, 0);
  addExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
  addExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
  // A client checks an address it connected to against the IP entries.
  const bool address = !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
  addExtension(cert.get(), &ctx, NID_subject_alt_name, (address ? "IP:" : "DNS:") + name);
  addExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  addExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(cert.get(), issuerKey, EVP_sha256())) return nullptr;
  return cert;
}

// The returned context belongs to the cache, so the caller must not free it or use it after this
// object is gone. Null means that issuing or loading the certificate failed; nothing is cached
// then, and a later call tries again.
SSL_CTX* CertificateAuthority::contextFor(const std::string& host, Fault::Certificate kind) {
  // Held while issuing too, so two connections asking for the same host and fault at once do not
  // both make a certificate.
  std::lock_guard lock(mutex_);
  auto key = std::make_pair(host, kind);
  if (auto found = contexts_.find(key); found != contexts_.end()) return found->second.get();
  X509Ptr cert = issue(host, kind);
  if (!cert) return nullptr;
  SslCtx ctx(SSL_CTX_new(TLS_server_method()));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // The context takes its own references to the certificate and key, so `cert` may go at the end
  // of this call.
  if (SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), leafKey_.get()) != 1) {
    return nullptr;
  }
  // Taken before the move, which leaves `ctx` empty.
  SSL_CTX* raw = ctx.get();
  contexts_.emplace(key, std::move(ctx));
  return raw;
}

}  // namespace kestrel::sandbox
