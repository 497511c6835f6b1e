#include "platform/json/compact_writer.h"

#include "platform/json/double_digits.h"
#include "platform/text/quote.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrel::platform::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence starting at s[pos], or, when it is
// not one, minus the length of its maximal invalid part (at least one byte).
int sequenceAt(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  int length = 0;
  unsigned char low = 0x80, high = 0xbf;  // range of the byte after the lead
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (pos + i >= s.size()) return -i;
    const auto byte = static_cast<unsigned char>(s[pos + i]);
    if (byte < low || byte > high) return -i;
    low = 0x80;
    high = 0xbf;
  }
  return length;
}

void writeEscape(std::string& out, unsigned char byte) {
  out += "\\u00";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

void writeMembers(std::string& out, const boost::json::object& object, const WriteRules& rules) {
  bool first = true;
  const auto member = [&](const boost::json::key_value_pair& m) {
    if (!first) out += ',';
    first = false;
    writeString(out, m.key(), rules);
    out += ':';
    writeValue(out, m.value(), rules);
  };
  if (!rules.sortedKeys) {
    for (const auto& m : object) member(m);
    return;
  }
  std::vector<const boost::json::key_value_pair*> sorted;
  sorted.reserve(object.size());
  for (const auto& m : object) sorted.push_back(&m);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->key() < b->key(); });
  for (const auto* m : sorted) member(*m);
}

// What a byte of a text asks of the writer: kPlain bytes are copied as they
// are under every rule, and are skipped in runs.
enum ByteClass : std::uint8_t { kPlain, kSpecial };

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    const bool special =
        b < 0x20 || b >= 0x7F || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&';
    classes[static_cast<std::size_t>(b)] = special ? kSpecial : kPlain;
  }
  return classes;
}();

}  // namespace

void writeString(std::string& out, std::string_view text, const WriteRules& rules) {
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet written
  const auto flush = [&](std::size_t end) { out.append(text.data() + plain, end - plain); };
  for (std::size_t i = 0; i < text.size();) {
    if (kByteClasses[static_cast<unsigned char>(text[i])] == kPlain) {
      ++i;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const int length = sequenceAt(text, i);
      if (length > 0 && rules.escapeMisleading && length < 4) {
        // Every character that misleads a terminal lies in the first plane.
        const auto at = [&](int k) { return static_cast<unsigned char>(text[i + k]) & 0x3Fu; };
        const char32_t cp =
            length == 2 ? (byte & 0x1Fu) << 6 | at(1) : (byte & 0x0Fu) << 12 | at(1) << 6 | at(2);
        if (text::misleadsTerminal(cp)) {
          flush(i);
          out += "\\u";
          for (int shift : {12, 8, 4, 0}) out += kHex[(cp >> shift) & 15];
          i += length;
          plain = i;
          continue;
        }
      }
      if (length > 0) {
        i += length;
        continue;
      }
      flush(i);
      out += "\xef\xbf\xbd";
      i += -length;
      plain = i;
      continue;
    }
    const bool html = rules.htmlSafe && (byte == '<' || byte == '>' || byte == '&');
    const bool del = rules.escapeMisleading && byte == 0x7F;
    if (byte >= 0x20 && byte != '"' && byte != '\\' && !html && !del) {
      ++i;
      continue;
    }
    flush(i);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        writeEscape(out, byte);
    }
    plain = ++i;
  }
  flush(text.size());
  out += '"';
}

void writeDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) {
    out += '-';
    value = -value;
  }
  const DoubleDigits d = doubleDigits(value);
  const std::string_view digits(d.digits, d.length);
  const int k = static_cast<int>(digits.size());
  const int n = d.length + d.exponent;  // digits before the decimal point
  constexpr int kMaxPlain = 15, kMinPlain = -4;
  if (k <= n && n <= kMaxPlain) {
    out += digits;
    out.append(n - k, '0');
    out += ".0";
  } else if (0 < n && n <= kMaxPlain) {
    out.append(digits, 0, n);
    out += '.';
    out.append(digits, n);
  } else if (kMinPlain < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    const int shown = n - 1;
    out += shown < 0 ? "e-" : "e+";
    const int magnitude = shown < 0 ? -shown : shown;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
}

void writeValue(std::string& out, const boost::json::value& value, const WriteRules& rules) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      break;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64:
      out += std::to_string(value.get_int64());
      break;
    case boost::json::kind::uint64:
      out += std::to_string(value.get_uint64());
      break;
    case boost::json::kind::double_:
      writeDouble(out, value.get_double());
      break;
    case boost::json::kind::string:
      writeString(out, value.get_string(), rules);
      break;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_array()) {
        if (!first) out += ',';
        first = false;
        writeValue(out, item, rules);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object:
      out += '{';
      writeMembers(out, value.get_object(), rules);
      out += '}';
      break;
  }
}

}  // namespace kestrel::platform::json
