#include "platform/text/unicode.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/unicode_tables.h"

namespace kestrel::platform::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Rune decodeRune(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {kReplacement, 0, false};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t len;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  if (pos + len > s.size()) return {kReplacement, 1, false};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (!isContinuation(b)) return {kReplacement, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and code points past the last plane are not UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {kReplacement, 1, false};
  }
  return {cp, len, true};
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    if (!r.valid) return false;
    i += r.len;
  }
  return true;
}

char32_t simpleFold(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(asciiLower(static_cast<char>(cp)));
  const auto* begin = tables::kSimpleFolding;
  const auto* end = begin + tables::kSimpleFoldingSize;
  const auto* it = std::lower_bound(
      begin, end, cp, [](const tables::CodePointPair& p, char32_t c) { return p.first < c; });
  return (it != end && it->first == cp) ? it->second : cp;
}

bool isPrintable(char32_t cp) {
  const auto* begin = tables::kPrintableRanges;
  const auto* end = begin + tables::kPrintableRangesSize;
  // The first range whose upper end is not below cp is the only candidate.
  const auto* it = std::lower_bound(
      begin, end, cp, [](const tables::CodePointPair& r, char32_t c) { return r.second < c; });
  return it != end && it->first <= cp;
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // ASCII folds only to ASCII, and only its letters fold.
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (asciiLower(static_cast<char>(ca)) != asciiLower(static_cast<char>(cb))) return false;
      ++i;
      ++j;
      continue;
    }
    const Rune ra = decodeRune(a, i);
    const Rune rb = decodeRune(b, j);
    if (!ra.valid || !rb.valid) {
      // Invalid bytes match only the same invalid byte.
      if (ra.valid != rb.valid || a[i] != b[j]) return false;
    } else if (ra.cp != rb.cp && simpleFold(ra.cp) != simpleFold(rb.cp)) {
      return false;
    }
    i += ra.len;
    j += rb.len;
  }
  return i == a.size() && j == b.size();
}

std::string foldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    if (r.valid) {
      appendUtf8(out, simpleFold(r.cp));
    } else {
      out += s[i];
    }
    i += r.len;
  }
  return out;
}

}  // namespace kestrel::platform::text
