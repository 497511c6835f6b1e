// The trusted roots that SSL_CERT_FILE and SSL_CERT_DIR name, read by the
// program itself rather than by the TLS library: a FIFO, a device or a huge
// file there would otherwise hold the first connection outside every limit.
// Each file is opened without waiting (a FIFO without a writer is refused at
// once) and read only when it is a regular file of at most kMaxCaBytes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace kestrel::platform::http {

// Far above any real bundle (a system's whole set of roots is well under 1 MB).
inline constexpr std::size_t kMaxCaBytes = std::size_t{16} << 20;

// The PEM text of SSL_CERT_FILE. It must be a regular file of at most
// kMaxCaBytes holding at least one certificate; otherwise the error names the
// variable, the path and the reason: "SSL_CERT_FILE /p: not a regular file",
// "... : is a directory", "... : no such file or directory", "... : larger
// than 16777216 bytes", "... : no certificates in it".
platform::Result<std::string> readCaFile(const std::string& path);

// The PEM text of the certificate files of SSL_CERT_DIR, a directory in
// OpenSSL's hashed form. Only the names OpenSSL looks up are read
// ("<8 lower-case hex digits>.<n>", most often links to the certificates),
// in the order of their names; other names are never opened. A link whose
// target is missing is passed over, as OpenSSL would find nothing there; a
// missing directory gives no roots, as with OpenSSL. Anything else that is
// not a regular file (a FIFO, a device, a directory) fails, as do more than
// 10000 such names or more than kMaxCaBytes in all: "SSL_CERT_DIR
// /etc/certs/0a1b2c3d.0: not a regular file".
platform::Result<std::string> readCaDirectory(const std::string& dir);

// The roots a transfer trusts when SSL_CERT_FILE or SSL_CERT_DIR is set (at
// least one of them non-empty), as one PEM text: SSL_CERT_FILE's bundle, or
// when it is not set the TLS library's default bundle `defaultFile` (read
// the same way; passed over when missing or unreadable), followed by
// SSL_CERT_DIR's files when it is set.
platform::Result<std::string> trustedRootsPem(const std::string& caFile, const std::string& caDir,
                                              const std::string& defaultFile);

}  // namespace kestrel::platform::http
