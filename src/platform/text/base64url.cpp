/*
 * Converts between bytes and URL-safe base64 text. Encoding packs three bytes into 24 bits and
 * writes them as four characters, then handles a rest of one or two bytes. Decoding looks up each
 * character in a reverse table built from the same alphabet at compile time, and gathers six bits
 * at a time until a byte is complete.
 */
#include "platform/text/base64url.h"

#include <array>
#include <cstdint>

namespace kestrel::platform::text {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> makeReverse() {
  std::array<int8_t, 256> r{};
  // Zero cannot mark a byte outside the alphabet, as it is the value of "A".
  for (auto& v : r) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return r;
}

constexpr std::array<int8_t, 256> kReverse = makeReverse();

Error illegalAt(std::size_t pos) {
  return Error("illegal base64url data at input byte " + std::to_string(pos));
}

}  // namespace

std::string encodeBase64Url(std::string_view bytes, Padding padding) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  // For "f" (0x66) n is 0x660000: the top six bits give 25, "Z", and the next six give 32, "g".
  out += kAlphabet[n >> 18 & 63];
  out += kAlphabet[n >> 12 & 63];
  if (rest == 2) out += kAlphabet[n >> 6 & 63];
  if (padding == Padding::kWith) out.append(rest == 1 ? 2 : 1, '=');
  return out;
}

Result<std::string> decodeBase64UrlStrict(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast, a byte from 0x80 up could become a negative index.
    const int8_t v = kReverse[static_cast<unsigned char>(text[i])];
    if (v < 0) return illegalAt(i);
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    // For "Zg" the second character brings acc to 25 * 64 + 32 = 1632 with 12 bits; shifting out
    // the low 4 leaves 102, "f".
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // A single character left over cannot hold a whole byte.
  if (text.size() % 4 == 1) return illegalAt(text.size() - 1);
  return out;
}

}  // namespace kestrel::platform::text
