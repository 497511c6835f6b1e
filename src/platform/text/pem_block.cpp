/*
 * Finds the first BEGIN line in a text, gathers the lines up to the END line with the same label
 * and decodes them as base64. The lines and the label are views into the caller's text, and the
 * returned block holds its own copies. Any failure after the BEGIN line ends the search, so a
 * later block is not tried.
 */
#include "platform/text/pem_block.h"

#include <vector>

namespace kestrel::platform::text {
namespace {

constexpr std::string_view kDashes = "-----";
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";

// The views stay valid only as long as the text behind them. A final line break adds no empty
// line: "a\n" gives one line.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with optional padding; blanks are skipped.
std::optional<std::string> decodeBase64(std::string_view body) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  int padding = 0;
  for (const char c : body) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = base64Value(c);
    if (v < 0 || padding > 0) return std::nullopt;
    // Old bits may shift out at the top, since at most 12 bits are pending at a time and only
    // those are read.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be those of a properly padded final group.
  if (padding > 2 || bits >= 6 || (bits > 0 && (acc & ((1u << bits) - 1)) != 0)) {
    return std::nullopt;
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<PemBlock> firstPemBlock(std::string_view text) {
  const auto lines = linesOf(text);
  std::size_t i = 0;
  std::string_view label;
  for (; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // The size test keeps the opening prefix and the closing dashes from sharing bytes, so the
    // label length below cannot wrap around. An empty label is accepted.
    if (startsWith(line, kBegin) && line.size() >= kBegin.size() + kDashes.size() &&
        line.substr(line.size() - kDashes.size()) == kDashes) {
      label = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
      break;
    }
  }
  if (i == lines.size()) return std::nullopt;
  ++i;

  // Encapsulated headers run up to the first empty line.
  if (i < lines.size() && lines[i].find(':') != std::string_view::npos) {
    while (i < lines.size() && !lines[i].empty()) ++i;
  }

  // The whole line must match. An END line with another label is taken as body, where its dashes
  // then fail the decoding.
  const std::string endLine = std::string(kEnd) + std::string(label) + std::string(kDashes);
  std::string body;
  for (; i < lines.size(); ++i) {
    if (lines[i] == endLine) {
      auto bytes = decodeBase64(body);
      if (!bytes) return std::nullopt;
      return PemBlock{std::string(label), std::move(*bytes)};
    }
    // Lines are joined without their breaks, so a base64 group may be split across two lines.
    body += lines[i];
  }
  return std::nullopt;
}

}  // namespace kestrel::platform::text
