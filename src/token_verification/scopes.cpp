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
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_null()) return "<nil>";
  if (value.is_number()) return numberText(value.get<double>());
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ' ';
      out += defaultTextForm(value[i]);
    }
    return out + "]";
  }
  std::map<std::string, const Value*> sorted;
  for (auto it = value.begin(); it != value.end(); ++it) sorted[it.key()] = &it.value();
  std::string out = "map[";
  bool first = true;
  for (const auto& [key, member] : sorted) {
    if (!first) out += ' ';
    first = false;
    out += key + ":" + defaultTextForm(*member);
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
