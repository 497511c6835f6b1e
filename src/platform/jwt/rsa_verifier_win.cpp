// RSA verification with Windows CNG (bcrypt) and crypt32 for the DER
// structures. CNG checks a PSS signature only for one given salt length,
// while a token may use any, so the lengths are tried in turn: the likely
// ones first (the digest length, 0, the largest possible), then every other
// one. A valid signature is therefore always found; an invalid one costs one
// check per possible length (223 for SHA-256 under a 2048-bit key, a few
// milliseconds).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the CNG and crypt32 headers rely on its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/jwt/rsa_verifier.h"
#include "platform/text/pem_block.h"

namespace kestrel::platform::jwt {
namespace {

// verifierFor() accepts this identifier alone. A key marked as usable for PSS only carries a
// different one and is refused, although PSS signatures are checked with keys of this kind.
constexpr char kRsaOid[] = "1.2.840.113549.1.1.1";  // rsaEncryption

// Success and informational NTSTATUS codes are zero or positive; warnings and errors have the top
// bit set and are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

// Owns a block that crypt32 allocated for a decoded structure. Pointers inside the structure lead
// into the same block, so this object must outlive each use of them. Pass it by reference: two
// copies would free the block twice.
struct LocalMemory {
  void* p = nullptr;
  ~LocalMemory() {
    if (p != nullptr) LocalFree(p);
  }
};

// Owns a CNG provider handle. A failed open leaves the handle null instead of throwing, so callers
// test get() before they use it.
class Algorithm {
 public:
  Algorithm(const wchar_t* id, ULONG flags = 0) {
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle_, id, nullptr, flags))) handle_ = nullptr;
  }
  ~Algorithm() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns an imported key handle. Declare it after the Algorithm it was imported with: locals are
// destroyed in reverse order, so the key goes before its provider is closed.
class Key {
 public:
  explicit Key(BCRYPT_KEY_HANDLE h) : handle_(h) {}
  ~Key() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_;
};

// The id serves twice, to open the hash provider and to name the hash in the padding info; the
// length is in bytes.
struct HashInfo {
  const wchar_t* id;
  ULONG length;
};

HashInfo hashInfo(Hash hash) {
  switch (hash) {
    case Hash::kSha256:
      return {BCRYPT_SHA256_ALGORITHM, 32};
    case Hash::kSha384:
      return {BCRYPT_SHA384_ALGORITHM, 48};
    case Hash::kSha512:
      return {BCRYPT_SHA512_ALGORITHM, 64};
  }
  return {BCRYPT_SHA256_ALGORITHM, 32};
}

// Returns the hash of the message, or an empty vector when CNG fails. The two can't be confused,
// since a digest has at least 32 bytes, even that of an empty message.
std::vector<unsigned char> digest(const HashInfo& info, std::string_view message) {
  Algorithm algorithm(info.id);
  if (algorithm.get() == nullptr) return {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!succeeded(BCryptCreateHash(algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0))) return {};
  std::vector<unsigned char> out(info.length);
  // The outcome is kept instead of returned at once, so that the hash handle is destroyed on both
  // paths and before the provider closes.
  const bool ok =
      succeeded(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                               static_cast<ULONG>(message.size()), 0)) &&
      succeeded(BCryptFinishHash(hash, out.data(), info.length, 0));
  BCryptDestroyHash(hash);
  if (!ok) out.clear();
  return out;
}

// The salt lengths a PSS signature may have, in the order they are tried.
std::vector<ULONG> pssSaltLengths(ULONG hashLength, ULONG modulusBits) {
  // PSS encodes into one bit less than the modulus, rounded up to bytes. 2048 bits give (2047 + 7)
  // / 8 = 256; 2049 bits also give 256, one byte less than the modulus itself.
  const ULONG encodedLength = (modulusBits - 1 + 7) / 8;
  // The two extra bytes are the 0x01 before the salt and the 0xBC at the end. Without this test
  // the unsigned subtraction below would wrap to a huge maximum for a small key.
  if (encodedLength < hashLength + 2) return {};
  // For SHA-256 under 2048 bits this is 256 - 32 - 2 = 222, so lengths 0 to 222 are possible.
  const ULONG most = encodedLength - hashLength - 2;
  std::vector<ULONG> lengths;
  // A likely length can be out of range or repeat another one. With SHA-512 under 1024 bits the
  // maximum is 128 - 64 - 2 = 62, so the digest length 64 is left out.
  for (const ULONG likely : {hashLength, 0ul, most}) {
    if (likely <= most && std::find(lengths.begin(), lengths.end(), likely) == lengths.end()) {
      lengths.push_back(likely);
    }
  }
  // Adds what the loop above did not, so that each length from 0 to the maximum appears exactly
  // once.
  for (ULONG n = 0; n <= most; ++n) {
    if (n != hashLength && n != 0 && n != most) lengths.push_back(n);
  }
  return lengths;
}

// Keeps the key as plain bytes in CNG's import format, not as a handle. Each check opens a
// provider and imports the key anew, so no CNG resource lives longer than one call and verify()
// changes no member.
class CngRsaVerifier final : public RsaVerifier {
 public:
  CngRsaVerifier(std::vector<unsigned char> blob, ULONG modulusBits)
      : blob_(std::move(blob)), modulusBits_(modulusBits) {}

  platform::Status verify(Hash hash, RsaScheme scheme, std::string_view message,
                          std::string_view signature) const override {
    // A CNG failure, such as a provider that can't be opened, is reported with the same text as a
    // bad signature.
    if (!check(hash, scheme, message, signature)) {
      return platform::Error(std::string(kRsaVerificationError));
    }
    return {};
  }

 private:
  bool check(Hash hash, RsaScheme scheme, std::string_view message,
             std::string_view signature) const {
    // An RSA signature is as long as the modulus, leading zero bytes included: 256 bytes for 2048
    // bits. Testing this first spares a signature of the wrong length the import and the trial of
    // salt lengths.
    if (signature.empty() || signature.size() != (modulusBits_ + 7) / 8) return false;
    Algorithm rsa(BCRYPT_RSA_ALGORITHM);
    if (rsa.get() == nullptr) return false;
    BCRYPT_KEY_HANDLE raw = nullptr;
    if (!succeeded(BCryptImportKeyPair(rsa.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, &raw,
                                       const_cast<PUCHAR>(blob_.data()),
                                       static_cast<ULONG>(blob_.size()), 0))) {
      return false;
    }
    const Key key(raw);
    const HashInfo info = hashInfo(hash);
    std::vector<unsigned char> hashed = digest(info, message);
    if (hashed.empty()) return false;
    // The CNG functions take non-const pointers even for input, hence the casts; the signature is
    // only read.
    auto* sig = reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data()));
    const auto sigLength = static_cast<ULONG>(signature.size());

    if (scheme == RsaScheme::kPkcs1v15) {
      BCRYPT_PKCS1_PADDING_INFO padding{info.id};
      return succeeded(BCryptVerifySignature(key.get(), &padding, hashed.data(), info.length, sig,
                                             sigLength, BCRYPT_PAD_PKCS1));
    }
    // The first length that fits ends the loop, so the order of the list decides the cost of a
    // good signature. An empty list, for a key too small for the hash, fails the check.
    for (const ULONG salt : pssSaltLengths(info.length, modulusBits_)) {
      BCRYPT_PSS_PADDING_INFO padding{info.id, salt};
      if (succeeded(BCryptVerifySignature(key.get(), &padding, hashed.data(), info.length, sig,
                                          sigLength, BCRYPT_PAD_PSS))) {
        return true;
      }
    }
    return false;
  }

  std::vector<unsigned char> blob_;  // BCRYPT_RSAPUBLIC_BLOB
  ULONG modulusBits_;
};

// Decodes one DER structure into memory that crypt32 allocates and the LocalMemory object then
// frees. Pass an empty object, since a pointer already in it would be overwritten and lost. The
// size received covers the whole block, not just the leading structure.
template <class T>
bool decode(LPCSTR structure, const std::string& der, LocalMemory& out, DWORD& size) {
  return CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, structure,
                             reinterpret_cast<const BYTE*>(der.data()),
                             static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &out.p, &size) != 0;
}

// The length of the DER element at the start of `der` (tag, length and
// contents), or 0 when its header is malformed.
std::size_t derElementLength(const std::string& der) {
  if (der.size() < 2) return 0;
  const auto first = static_cast<unsigned char>(der[1]);
  // Short form: the byte itself is the length of the contents, so 0x1E gives 2 + 30 = 32.
  if (first < 0x80) return 2 + first;
  const std::size_t count = first & 0x7F;
  // A count of 0 is the indefinite length of BER, which DER forbids. At most four length bytes are
  // taken, and they must all be present.
  if (count == 0 || count > 4 || der.size() < 2 + count) return 0;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
  }
  // The bytes 30 82 01 22 have two length bytes holding 0x122 = 290, so the element is 2 + 2 + 290
  // = 294 long. The result may exceed the input; callers compare it with the input's size, which
  // exposes both cut-off and trailing data.
  return 2 + count + length;
}

std::string systemReason(DWORD code) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the function writes the address of a new block to the buffer argument,
  // hence the cast, and LocalFree() must release it. IGNORE_INSERTS is needed because no values
  // are passed for placeholders in the message.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string reason = n != 0 ? std::string(buffer, n) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  // System messages usually end in a full stop and a line break, which would spoil an error text
  // of one line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

// A verifier for an RSA SubjectPublicKeyInfo, or the key's error.
platform::Result<std::shared_ptr<const RsaVerifier>> verifierFor(const CERT_PUBLIC_KEY_INFO& info) {
  if (info.Algorithm.pszObjId == nullptr || std::strcmp(info.Algorithm.pszObjId, kRsaOid) != 0) {
    return platform::Error("key is not a valid RSA public key");
  }
  // PUBLICKEYSTRUC, RSAPUBKEY, then the modulus, least significant byte first.
  LocalMemory legacy;
  DWORD size = 0;
  // For an RSA key the bit string holds a PKCS #1 public key in DER, which is what the next
  // decoder expects.
  const std::string rsaKey(reinterpret_cast<const char*>(info.PublicKey.pbData),
                           info.PublicKey.cbData);
  if (!decode<void>(RSA_CSP_PUBLICKEYBLOB, rsaKey, legacy, size) ||
      size < sizeof(PUBLICKEYSTRUC) + sizeof(RSAPUBKEY)) {
    return platform::Error("key is not a valid RSA public key");
  }
  const auto* bytes = static_cast<const unsigned char*>(legacy.p);
  RSAPUBKEY rsa;
  // The size test above makes sure that both headers are there to be read.
  std::memcpy(&rsa, bytes + sizeof(PUBLICKEYSTRUC), sizeof rsa);
  const ULONG modulusLength = rsa.bitlen / 8;
  if (rsa.bitlen == 0 || size < sizeof(PUBLICKEYSTRUC) + sizeof(RSAPUBKEY) + modulusLength) {
    return platform::Error("key is not a valid RSA public key");
  }
  std::vector<unsigned char> exponent;
  // Builds the exponent most significant byte first, without leading zeros: 65537 = 0x010001
  // becomes 01 00 01.
  for (DWORD e = rsa.pubexp; e != 0; e >>= 8) exponent.insert(exponent.begin(), e & 0xFF);
  const unsigned char* modulusLe = bytes + sizeof(PUBLICKEYSTRUC) + sizeof(RSAPUBKEY);
  std::vector<unsigned char> modulus(modulusLe, modulusLe + modulusLength);
  // CNG expects the modulus most significant byte first, the reverse of the decoded order.
  std::reverse(modulus.begin(), modulus.end());

  BCRYPT_RSAKEY_BLOB header{};
  header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
  header.BitLength = rsa.bitlen;
  header.cbPublicExp = static_cast<ULONG>(exponent.size());
  header.cbModulus = modulusLength;
  // The import format is the header, the exponent and the modulus without gaps, in this order,
  // with the lengths the header states. The prime lengths stay 0 because a public key has none.
  std::vector<unsigned char> blob(sizeof header);
  std::memcpy(blob.data(), &header, sizeof header);
  blob.insert(blob.end(), exponent.begin(), exponent.end());
  blob.insert(blob.end(), modulus.begin(), modulus.end());
  return std::shared_ptr<const RsaVerifier>(
      std::make_shared<CngRsaVerifier>(std::move(blob), rsa.bitlen));
}

}  // namespace

// Tries the bytes of the first PEM block as a public key and then as a certificate, whatever the
// label says. Both ways end in verifierFor().
platform::Result<std::shared_ptr<const RsaVerifier>> readRsaPublicKeyPem(std::string_view pem) {
  const auto block = text::firstPemBlock(pem);
  if (!block) return platform::Error("invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key");
  const std::string& der = block->bytes;

  // DER readers that insist on using every byte, as a strict reader does.
  LocalMemory keyInfo;
  DWORD size = 0;
  // A readable key of another type returns from here with its own error and is not tried as a
  // certificate. A key with extra bytes behind it does go on to the certificate reader, and the
  // error is then an x509 one.
  if (derElementLength(der) == der.size() &&
      decode<void>(X509_PUBLIC_KEY_INFO, der, keyInfo, size)) {
    return verifierFor(*static_cast<const CERT_PUBLIC_KEY_INFO*>(keyInfo.p));
  }

  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()));
  if (cert == nullptr) {
    return platform::Error("x509: malformed certificate: " + systemReason(GetLastError()));
  }
  // The key info points into the certificate context, so the result must be made before the
  // context is freed; verifierFor() copies the bytes it keeps.
  auto result = derElementLength(der) == der.size()
                    ? verifierFor(cert->pCertInfo->SubjectPublicKeyInfo)
                    : platform::Error("x509: trailing data after the certificate");
  CertFreeCertificateContext(cert);
  return result;
}

}  // namespace kestrel::platform::jwt
