/*
 * Decodes doubles, date-times and free-form values from a PullReader, and words the two errors
 * that decodeInPlace() reports. A value of the wrong kind is still skipped to its end, so the
 * caller can read on and a later syntax error is still found. On kWrongType and kSyntax the target
 * keeps what it held.
 */
#include "platform/json/stream_decode.h"

#include <cmath>
#include <cstdlib>

namespace kestrel::platform::json::stream {

Outcome Decoder<double>::read(PullReader& r, double& out) {
  const auto kind = r.peek();
  if (kind == PullReader::Kind::kNull) return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
  if (kind != PullReader::Kind::kNumber)
    return r.skipValue() ? Outcome::kWrongType : Outcome::kSyntax;
  std::string_view text;
  bool integer = false;
  if (!r.readNumber(text, integer)) return Outcome::kSyntax;
  // strtod needs a terminated string, which a view into the body is not, hence the copy.
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  // 1e400 overflows to infinity and is refused; 1e-400 underflows to a finite value and passes.
  if (!std::isfinite(v)) return Outcome::kWrongType;
  out = v;
  return Outcome::kOk;
}

Outcome Decoder<DateTime>::read(PullReader& r, DateTime& out) {
  const auto kind = r.peek();
  if (kind == PullReader::Kind::kNull) return r.readLiteral() ? Outcome::kOk : Outcome::kSyntax;
  if (kind != PullReader::Kind::kString)
    return r.skipValue() ? Outcome::kWrongType : Outcome::kSyntax;
  std::string text;
  if (!r.readString(text)) return Outcome::kSyntax;
  const auto parsed = parseDateTime(text);
  if (!parsed) return Outcome::kWrongType;
  out = *parsed;
  return Outcome::kOk;
}

// Null has no branch of its own here: it is parsed and stored as a JSON null, where the other
// decoders leave the target as made.
Outcome Decoder<Value>::read(PullReader& r, Value& out) {
  r.peek();
  const std::size_t start = r.position();
  if (!r.skipValue()) return Outcome::kSyntax;
  auto parsed = parse(r.text().substr(start, r.position() - start));
  // The text is well-formed, so parse() can only have refused a number too
  // large for a double.
  if (!parsed) return Outcome::kWrongType;
  out = std::move(*parsed);
  return Outcome::kOk;
}

platform::Error syntaxError(const PullReader& r) {
  // position() counts from zero and the message from one: the nine bytes of {"total": end at
  // position 9, reported as byte 10.
  return platform::Error("json: syntax error at byte " + std::to_string(r.position() + 1));
}

platform::Error typeError(std::string_view type) {
  return platform::Error("json: cannot decode the body into " + std::string(type));
}

}  // namespace kestrel::platform::json::stream
