#include "platform/text/uuid.h"

#include <cstddef>

#include "platform/text/ascii.h"

namespace kestrel::platform::text {
namespace {

// Reads 16 bytes of hexadecimal digits, stepping over a hyphen after the
// given count of bytes when `hyphens` is set.
std::optional<Uuid> readDigits(std::string_view s, bool hyphens) {
  Uuid out{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (s[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int hi = asciiHexValue(s[pos]);
    const int lo = asciiHexValue(s[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return out;
}

bool hasUrnPrefix(std::string_view s) {
  constexpr std::string_view kPrefix = "urn:uuid:";
  return asciiEqualsIgnoringCase(s.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace

std::optional<Uuid> parseUuid(std::string_view text) {
  switch (text.size()) {
    case 36:
      return readDigits(text, true);
    case 36 + 9:
      if (!hasUrnPrefix(text)) return std::nullopt;
      return readDigits(text.substr(9), true);
    case 36 + 2:
      return readDigits(text.substr(1, 36), true);
    case 32:
      return readDigits(text, false);
    default:
      return std::nullopt;
  }
}

}  // namespace kestrel::platform::text
