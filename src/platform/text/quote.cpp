/*
 * Turns text into a form fit for messages in two ways: quote and its relatives add quotes and
 * escape whatever is not printable, while visibleText keeps the text bare and escapes only what
 * misleadsTerminal names. Both walk the text rune by rune with decodeRune and share the same
 * escape writer. Cutting is done on the input before escaping, so a limit counts bytes read, not
 * bytes written.
 */
#include "platform/text/quote.h"

#include <algorithm>

#include "platform/text/unicode.h"

namespace kestrel::platform::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
  // Writes the highest digit first, with leading zeros: 0x85 in four digits gives "0085".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Appends the escape of one rune that is not to be shown as it is.
void appendEscape(std::string& out, char32_t cp) {
  switch (cp) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < U' ' || cp == 0x7F) {
    out += "\\x";
    appendHex(out, cp, 2);
  } else if (cp < 0x10000) {
    out += "\\u";
    appendHex(out, cp, 4);
  } else {
    out += "\\U";
    appendHex(out, cp, 8);
  }
}

// Appends one valid rune, escaped as needed, inside quotes of kind `quoteChar`.
void appendEscapedRune(std::string& out, char32_t cp, char quoteChar) {
  if (cp == static_cast<char32_t>(quoteChar) || cp == U'\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  if (isPrintable(cp)) {
    appendUtf8(out, cp);
    return;
  }
  appendEscape(out, cp);
}

bool misleads(char32_t cp) { return misleadsTerminal(cp); }

}  // namespace

bool misleadsTerminal(char32_t cp) {
  // Printable ASCII must stay out of this set: appendVisibleText copies it in runs without asking
  // here, and the escapes themselves are written in it.
  if ((cp < U' ' && cp != U'\t') || (cp >= 0x7F && cp <= 0x9F)) return true;
  return cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x2029) ||
         (cp >= 0x202A && cp <= 0x202E) || cp == 0x2060 || (cp >= 0x2066 && cp <= 0x2069) ||
         cp == 0xFEFF;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < s.size();) {
    const Rune r = decodeRune(s, pos);
    if (!r.valid) {
      out += "\\x";
      // Only one byte is written for an invalid sequence, so this loop relies on decodeRune giving
      // it length 1; a longer one would drop bytes.
      appendHex(out, static_cast<unsigned char>(s[pos]), 2);
    } else {
      appendEscapedRune(out, r.cp, '"');
    }
    pos += r.len;
  }
  out += '"';
  return out;
}

std::string quoteByte(unsigned char b) {
  std::string out = "'";
  appendEscapedRune(out, b, '\'');
  out += '\'';
  return out;
}

bool canBackquote(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const Rune r = decodeRune(s, pos);
    pos += r.len;
    if (!r.valid || r.cp == 0xFEFF) return false;
    if ((r.cp < U' ' && r.cp != U'\t') || r.cp == U'`' || r.cp == 0x7F) return false;
  }
  return true;
}

std::string quoteWords(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += canBackquote(words[i]) ? "`" + words[i] + "`" : quote(words[i]);
  }
  out += ']';
  return out;
}

std::string_view cutText(std::string_view s, std::size_t limit) {
  // This also covers npos as the limit, which no text exceeds.
  if (s.size() <= limit) return s;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const Rune r = decodeRune(s, pos);
    // The position stays at or below the limit, so the subtraction cannot wrap. With "ab€" and
    // limit 4, two bytes are left at position 2, the three-byte sign does not fit, and "ab" is
    // returned.
    if (r.len > limit - pos) break;
    pos += r.len;
  }
  return s.substr(0, pos);
}

std::string cutMark(std::size_t limit) { return "… (cut at " + std::to_string(limit) + " bytes)"; }

void appendVisibleText(std::string& out, std::string_view s, std::size_t limit) {
  const std::string_view shown = cutText(s, limit);
  for (std::size_t pos = 0; pos < shown.size();) {
    // Most text is printable ASCII: taken in runs, without decoding.
    std::size_t plain = pos;
    while (plain < shown.size() &&
           ((shown[plain] >= ' ' && shown[plain] < 0x7F) || shown[plain] == '\t')) {
      ++plain;
    }
    if (plain > pos) {
      out.append(shown.data() + pos, plain - pos);
      pos = plain;
      continue;
    }
    const Rune r = decodeRune(shown, pos);
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(shown[pos]), 2);
    } else if (misleads(r.cp)) {
      appendEscape(out, r.cp);
    } else {
      // Copies the original bytes, so a valid rune needs no encoding again.
      out.append(shown.substr(pos, r.len));
    }
    pos += r.len;
  }
  // Compares input lengths, so escapes that made the output longer do not bring on the mark.
  if (shown.size() < s.size()) out += cutMark(limit);
}

std::string visibleText(std::string_view s, std::size_t limit) {
  std::string out;
  // A first estimate only: escapes and the cut mark can make the result longer than this.
  out.reserve(std::min(s.size(), limit));
  appendVisibleText(out, s, limit);
  return out;
}

}  // namespace kestrel::platform::text
