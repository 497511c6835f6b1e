#include "platform/json/stream_decode.h"

#include <cmath>
#include <cstdlib>

namespace kestrel::platform::json::stream {

Outcome Decoder<double>::read(PullReader& r, double& out) {
  const auto kind = r.peek();
  if (kind == PullReader::Kind::Null) return r.readLiteral() ? Outcome::ok : Outcome::syntax;
  if (kind != PullReader::Kind::Number) return r.skipValue() ? Outcome::wrongType : Outcome::syntax;
  std::string_view text;
  bool integer = false;
  if (!r.readNumber(text, integer)) return Outcome::syntax;
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(v)) return Outcome::wrongType;
  out = v;
  return Outcome::ok;
}

Outcome Decoder<DateTime>::read(PullReader& r, DateTime& out) {
  const auto kind = r.peek();
  if (kind == PullReader::Kind::Null) return r.readLiteral() ? Outcome::ok : Outcome::syntax;
  if (kind != PullReader::Kind::String) return r.skipValue() ? Outcome::wrongType : Outcome::syntax;
  std::string text;
  if (!r.readString(text)) return Outcome::syntax;
  const auto parsed = parseDateTime(text);
  if (!parsed) return Outcome::wrongType;
  out = *parsed;
  return Outcome::ok;
}

Outcome Decoder<Value>::read(PullReader& r, Value& out) {
  r.peek();
  const std::size_t start = r.position();
  if (!r.skipValue()) return Outcome::syntax;
  auto parsed = parse(r.text().substr(start, r.position() - start));
  // The text is well-formed, so parse() can only have refused a number too
  // large for a double.
  if (!parsed) return Outcome::wrongType;
  out = std::move(*parsed);
  return Outcome::ok;
}

text::Error syntaxError(const PullReader& r) {
  return text::Error("json: syntax error at byte " + std::to_string(r.position() + 1));
}

text::Error typeError(std::string_view type) {
  return text::Error("json: cannot decode the body into " + std::string(type));
}

}  // namespace kestrel::platform::json::stream
