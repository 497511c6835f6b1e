// The sandbox's own CA and the TLS server contexts it issues per host.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "openssl_handles.h"
#include "sandbox.h"

namespace kestrel::sandbox {

class CertificateAuthority {
 public:
  struct Loaded {
    std::unique_ptr<CertificateAuthority> authority;
    std::string error;
  };
  // Reads ca.pem and ca-key.pem from `dir`, or makes them there (the key with
  // mode 0600) when either is missing.
  static Loaded openIn(const std::string& dir);

  const std::string& certificateFile() const { return certificateFile_; }

  // A server context whose certificate suits `host` (lower case) and `kind`:
  // issued by this CA for the host, or deliberately wrong. Contexts are made on
  // first use and kept; the pointer lives as long as this object.
  SSL_CTX* contextFor(const std::string& host, Fault::Certificate kind);

 private:
  CertificateAuthority() = default;
  X509Ptr issue(const std::string& host, Fault::Certificate kind);

  std::string certificateFile_;
  PKey caKey_;
  X509Ptr caCert_;
  PKey strangerKey_;  // a CA nobody trusts, for the untrusted-issuer fault
  X509Ptr strangerCert_;
  PKey leafKey_;  // one key serves every host certificate
  std::mutex mutex_;
  std::map<std::pair<std::string, Fault::Certificate>, SslCtx> contexts_;
};

}  // namespace kestrel::sandbox
