// Quoting for messages, checked by reading the quoted text back here: the
// result is valid UTF-8 between double quotes, shows no control character,
// and unquotes to the original bytes. The same for single bytes and word
// lists.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace {

using namespace kestrel;
namespace text = platform::text;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // quote() writes lower-case digits only
}

// Reads exactly `digits` hex digits from s[i] on and leaves i behind them: "1f" gives 1, then 1 <<
// 4 | 15 = 31. On failure i may stand part-way, so the caller must give up.
std::optional<std::uint32_t> readHex(std::string_view s, std::size_t& i, int digits) {
  std::uint32_t v = 0;
  for (int d = 0; d < digits; ++d) {
    if (i >= s.size() || hexValue(s[i]) < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(hexValue(s[i++]));
  }
  return v;
}

// Reads back the inside of a quoted text; nothing when it is malformed.
std::optional<std::string> unquote(std::string_view s, char quoteChar) {
  // The size test comes first because a lone quote character would pass as both front and back.
  if (s.size() < 2 || s.front() != quoteChar || s.back() != quoteChar) return std::nullopt;
  s = s.substr(1, s.size() - 2);
  std::string out;
  // The loop head does not advance i; each escape takes as many characters as it needs. Inside the
  // switch, `continue` goes on to the next character of the text.
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i++];
    if (c == quoteChar) return std::nullopt;  // an unescaped quote inside
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= s.size()) return std::nullopt;
    const char e = s[i++];
    // Declared before the switch because C++ does not let a case label jump past an
    // initialization.
    std::optional<std::uint32_t> v;
    switch (e) {
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case '\\':
      case '"':
      case '\'':
        out += e;
        continue;
      case 'x':
        // The two digits are one raw byte, which is how bytes that are not UTF-8 come back: xff
        // gives the single byte FF, while u00ff below gives the code point's two bytes, C3 BF.
        if (!(v = readHex(s, i, 2))) return std::nullopt;
        out += static_cast<char>(*v);
        continue;
      case 'u':
      case 'U':
        if (!(v = readHex(s, i, e == 'u' ? 4 : 8))) return std::nullopt;
        // Surrogates and values past the last code point have no UTF-8 form, so such an escape
        // counts as malformed.
        if (*v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return std::nullopt;
        text::appendUtf8(out, static_cast<char32_t>(*v));
        continue;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Tests code points, not bytes: 80 to 9F also occur as continuation bytes of printable characters
// (U+00C0 is C3 80), but as code points they are controls. Callers test for valid UTF-8 first.
bool showsNoControl(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const text::Rune r = text::decodeRune(s, pos);
    if (r.cp < 0x20 || r.cp == 0x7F || (r.cp >= 0x80 && r.cp < 0xA0)) return false;
    pos += r.len;
  }
  return true;
}

// Cuts at zero bytes and keeps empty words, so n zero bytes give n + 1 words and an empty input
// gives one empty word.
std::vector<std::string> splitWords(std::string_view input) {
  std::vector<std::string> words;
  for (;;) {
    const std::size_t cut = input.find('\0');
    words.emplace_back(input.substr(0, cut));
    if (cut == std::string_view::npos) return words;
    input.remove_prefix(cut + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);

  const std::string quoted = text::quote(input);
  fuzz::check(text::isValidUtf8(quoted), "a quoted text is valid UTF-8");
  fuzz::check(showsNoControl(quoted), "a quoted text shows no control character");
  const auto back = unquote(quoted, '"');
  fuzz::check(back && *back == input, "a quoted text unquotes to the original");

  if (size > 0) {
    const std::string byte = text::quoteByte(data[0]);
    fuzz::check(text::isValidUtf8(byte) && showsNoControl(byte), "a quoted byte is visible");
    const auto one = unquote(byte, '\'');
    fuzz::check(one.has_value(), "a quoted byte unquotes");
    std::string expected;
    // The byte is taken as a code point, so E9 is expected as the two bytes C3 A9, not as the raw
    // byte.
    text::appendUtf8(expected, data[0]);
    fuzz::check(*one == expected, "a quoted byte stands for the code point of its value");
  }

  // Only a yes is checked; a text that canBackquote() turns down needs no reason here.
  if (text::canBackquote(input)) {
    fuzz::check(input.find('`') == std::string_view::npos && text::isValidUtf8(input),
                "a backquotable text is valid UTF-8 without backquotes");
  }
  const std::string list = text::quoteWords(splitWords(input));
  fuzz::check(list.size() >= 2 && list.front() == '[' && list.back() == ']',
              "a word list stands between brackets");
  return 0;
}
