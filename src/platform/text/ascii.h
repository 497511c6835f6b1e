// Letter case of ASCII only. The names the protocols compare without letter
// case (header names, schemes, host names, algorithm names) are ASCII, and
// the C library's case functions follow the locale, which could fold other
// bytes too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel::platform::text {

constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

constexpr bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }

constexpr bool isAsciiLetter(char c) { return isAsciiUpper(c) || isAsciiLower(c); }

constexpr char asciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char asciiUpper(char c) { return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int asciiHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

constexpr bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace kestrel::platform::text
