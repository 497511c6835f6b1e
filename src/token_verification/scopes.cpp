#include "token_verification/scopes.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

namespace kestrel::token_verification {
namespace {

using platform::json::Value;

// Exponent notation once the decimal exponent leaves [-4, 6): the threshold
// of the shortest %g form, so a scope of 1000000 reads "1e+06".
constexpr int kSmallestPlainExponent = -4;
constexpr int kFirstExponentForm = 6;

std::string numberText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Both forms give the shortest digits that read back as the same double;
  // the scientific one already writes at least two exponent digits.
  char buf[512];
  const auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string text(buf, sci.ptr);
  const int exponent = std::atoi(text.c_str() + text.find('e') + 1);
  if (exponent < kSmallestPlainExponent || exponent >= kFirstExponentForm) return text;
  const auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

}  // namespace

std::string defaultTextForm(const Value& value) {
  if (value.is_string()) return std::string(value.get_string());
  if (value.is_bool()) return value.get_bool() ? "true" : "false";
  if (value.is_null()) return "<nil>";
  if (value.is_number()) return numberText(value.to_number<double>());
  if (value.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const Value& item : value.get_array()) {
      if (!first) out += ' ';
      first = false;
      out += defaultTextForm(item);
    }
    return out + "]";
  }
  std::map<std::string_view, const Value*> sorted;
  for (const auto& member : value.as_object()) sorted[member.key()] = &member.value();
  std::string out = "map[";
  bool first = true;
  for (const auto& [key, member] : sorted) {
    if (!first) out += ' ';
    first = false;
    out += key;
    out += ':';
    out += defaultTextForm(*member);
  }
  return out + "]";
}

std::vector<std::string> getScopesAsStrings(const std::vector<Value>& scopes) {
  std::vector<std::string> out;
  out.reserve(scopes.size());
  for (const Value& scope : scopes) out.push_back(defaultTextForm(scope));
  return out;
}

}  // namespace kestrel::token_verification
