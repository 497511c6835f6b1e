/*
 * Turns one log argument into text. text() visits the stored variant for the default form;
 * formatted() checks whether the verb fits the value and otherwise wraps that default form in a
 * "%!" note. quote() serves the q verb, for single texts as well as for the list elements that
 * listText joins.
 */
#include "log/arg.h"

#include <charconv>
#include <cstdio>
#include <type_traits>

namespace kestrel::log {
namespace {

// Merges several lambdas into one visitor. The using line puts their call operators into one
// overload set; without it the call would be ambiguous. The guide below deduces F from the
// lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Shortest text that reads back to the same double; exponent form only for
// magnitudes below 1e-4 or from 1e6 on, as a "%g" of the shortest digits.
std::string doubleText(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  const std::string sci(buf, end);
  const auto e = sci.find('e');
  if (e == std::string::npos) return sci;  // inf, nan
  // 1234.5 is "1.2345e+03" here, exponent 3, so it is written again as "1234.5"; 1e6 is "1e+06",
  // exponent 6, and stays so.
  const int exponent = std::stoi(sci.substr(e + 1));
  if (exponent < -4 || exponent >= 6) return sci;
  // Within these exponents the longest text is a sign, "0.000" and 17 digits, which fits buf, so
  // fixedEc is not checked.
  auto [fixedEnd, fixedEc] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, fixedEnd);
}

// For the elements "a b" and "c" this gives [a b c] plain and ["a b" "c"] quoted; only the quoted
// form shows where an element ends.
std::string listText(const std::vector<std::string>& list, bool quoted) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += quoted ? quote(list[i]) : list[i];
  }
  return out + "]";
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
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
      case '\v':
        out += "\\v";
        break;
      default:
        // Where char is signed, a UTF-8 byte such as 0xc3 is negative; without the cast it would
        // count as below 0x20 and be escaped.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          // Room for a backslash, "x", two digits and the terminating null.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Arg::text() const {
  return std::visit(Overloaded{
                        [](std::string_view s) { return std::string(s); },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](std::int64_t i) { return std::to_string(i); },
                        [](std::uint64_t u) { return std::to_string(u); },
                        [](double d) { return doubleText(d); },
                        [](const std::vector<std::string>* list) { return listText(*list, false); },
                        [](std::nullptr_t) { return std::string("<nil>"); },
                        [](const ErrorRef& e) { return e.text(e.error); },
                    },
                    value_);
}

std::string Arg::formatted(char verb) const {
  const bool textual = isText() || std::holds_alternative<ErrorRef>(value_);
  const bool integral =
      std::holds_alternative<std::int64_t>(value_) || std::holds_alternative<std::uint64_t>(value_);
  const auto* list = std::get_if<const std::vector<std::string>*>(&value_);
  switch (verb) {
    case 'v':
      return text();
    case 's':
      if (textual || list) return text();
      break;
    case 'q':
      if (textual) return quote(text());
      if (list) return listText(**list, true);
      break;
    case 'd':
      if (integral) return text();
      break;
    case 't':
      if (std::holds_alternative<bool>(value_)) return text();
      break;
  }
  // Unknown verbs and those that do not fit end here: 'd' with the text abc gives "%!d(abc)".
  return std::string("%!") + verb + "(" + text() + ")";
}

}  // namespace kestrel::log
