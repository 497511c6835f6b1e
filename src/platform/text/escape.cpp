/*
 * Both public functions share one loop that copies unreserved bytes and percent-escapes the rest;
 * the flag they pass decides only how a space is written.
 */
#include "platform/text/escape.h"

#include "platform/text/ascii.h"

namespace kestrel::platform::text {
namespace {

bool isUnreserved(unsigned char c) {
  return isAsciiLetter(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void appendEscaped(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string escape(std::string_view s, bool spaceAsPlus) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    // The table lookups in appendEscaped need an unsigned byte: 0xC3 splits into 12 and 3 and
    // gives "%C3", where a negative char would index outside the table.
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace

std::string escapeQueryComponent(std::string_view s) { return escape(s, true); }

std::string escapePathSegment(std::string_view s) { return escape(s, false); }

}  // namespace kestrel::platform::text
