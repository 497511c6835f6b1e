/*
 * Gathers trusted root certificates into one PEM text, from a named file or a default one,
 * followed by a hashed directory. trustedRootsPem() calls readCaFile() and readCaDirectory(),
 * which read through files::readWholeFile() with a size limit and turn its errors into messages
 * that start with the variable's name. A failure of either stops the whole call, while a default
 * file that cannot be read is passed over.
 */
#include "platform/http/ca_bundle.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/files.h"
#include "platform/text/ascii.h"
#include "platform/text/pem_block.h"

namespace kestrel::platform::http {
namespace {

constexpr std::size_t kMaxCaDirectoryFiles = 10000;

// The reason of a file error ("open /p: permission denied" gives
// "permission denied"), so that the message can name the variable instead.
std::string reasonOf(const files::Error& error, const std::string& path) {
  const std::string after = path + ": ";
  // When the path is not in the text, the whole text serves as the reason.
  const auto at = error.text.find(after);
  return at == std::string::npos ? error.text : error.text.substr(at + after.size());
}

platform::Error variableError(std::string_view variable, const std::string& path,
                              const std::string& reason) {
  return platform::Error(std::string(variable) + " " + path + ": " + reason);
}

std::string lowerFirst(std::string reason) {
  // "Permission denied" becomes "permission denied", but a start of two capitals, as in an
  // acronym, stays.
  if (reason.size() > 1 && text::isAsciiUpper(reason[0]) && !text::isAsciiUpper(reason[1])) {
    reason[0] = text::asciiLower(reason[0]);
  }
  return reason;
}

// The labels under which OpenSSL reads a certificate from PEM text.
bool isCertificateLabel(std::string_view label) {
  return label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE";
}

bool holdsCertificate(std::string_view pem) {
  for (;;) {
    const auto block = text::firstPemBlock(pem);
    if (!block) return false;
    if (isCertificateLabel(block->label)) return true;
    // Skips to just after this block, so each round has less text left and the loop ends.
    const std::string endLine = "-----END " + block->label + "-----";
    const auto end = pem.find(endLine);
    if (end == std::string_view::npos) return false;
    pem.remove_prefix(end + endLine.size());
  }
}

// "<8 lower-case hex digits>.<decimal digits>": a certificate's name in a
// hashed directory (CRLs are "<hash>.r<n>" and are not read).
bool isHashedCertificateName(std::string_view name) {
  // At least ten characters means at least one digit after the dot; all_of alone would accept
  // none.
  if (name.size() < 10 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Adds a file's text to a bundle, on a line of its own so that a file
// without a final line end cannot run into the next one's first line.
void appendPem(std::string& bundle, std::string_view pem) {
  bundle += pem;
  if (!pem.empty() && pem.back() != '\n') bundle += '\n';
}

}  // namespace

platform::Result<std::string> readCaFile(const std::string& path) {
  files::ReadResult read = files::readWholeFile(path, kMaxCaBytes);
  if (read.error) return variableError("SSL_CERT_FILE", path, reasonOf(*read.error, path));
  if (!holdsCertificate(read.content)) {
    return variableError("SSL_CERT_FILE", path, "no certificates in it");
  }
  // Without the move the text, up to 16 MiB, would be copied, as a member is not moved from
  // implicitly.
  return std::move(read.content);
}

platform::Result<std::string> readCaDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::string();
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!isHashedCertificateName(name)) continue;
    // Tested before the name is added, so exactly 10000 names still pass.
    if (names.size() == kMaxCaDirectoryFiles) {
      return variableError(
          "SSL_CERT_DIR", dir,
          "more than " + std::to_string(kMaxCaDirectoryFiles) + " certificate files");
    }
    names.push_back(std::move(name));
  }
  // A failed step also ends the loop, so without this check a half-read listing would pass for a
  // whole one.
  if (ec) return variableError("SSL_CERT_DIR", dir, lowerFirst(ec.message()));
  std::sort(names.begin(), names.end());

  std::string bundle;
  for (const std::string& name : names) {
    const std::string path = files::joinPath({dir, name});
    files::ReadResult read = files::readWholeFile(path, kMaxCaBytes);
    if (read.error && read.error->notFound) continue;
    if (read.error) return variableError("SSL_CERT_DIR", path, reasonOf(*read.error, path));
    // appendPem() may add a line end after this check, so the bundle can stand at 16777217, one
    // byte over the limit. std::min then leaves 0 bytes free instead of letting the unsigned
    // subtraction wrap.
    if (read.content.size() > kMaxCaBytes - std::min(bundle.size(), kMaxCaBytes)) {
      return variableError("SSL_CERT_DIR", dir,
                           "more than " + std::to_string(kMaxCaBytes) + " bytes of certificates");
    }
    appendPem(bundle, read.content);
  }
  return bundle;
}

platform::Result<std::string> trustedRootsPem(const std::string& caFile, const std::string& caDir,
                                              const std::string& defaultFile) {
  std::string bundle;
  if (!caFile.empty()) {
    auto file = readCaFile(caFile);
    if (!file) return file.error();
    appendPem(bundle, *file);
  } else if (!defaultFile.empty()) {
    const files::ReadResult read = files::readWholeFile(defaultFile, kMaxCaBytes);
    if (!read.error) appendPem(bundle, read.content);
  }
  // The limit holds for each source by itself, so file and directory together can reach about
  // twice kMaxCaBytes.
  if (!caDir.empty()) {
    auto directory = readCaDirectory(caDir);
    if (!directory) return directory.error();
    appendPem(bundle, *directory);
  }
  return bundle;
}

}  // namespace kestrel::platform::http
