/*
 * Turns the reader's tokens into strings, booleans, doubles, dates and free-form values, and words
 * the errors when a token does not fit. Each decoder peeks at the kind before it consumes
 * anything, because the error builder describes whatever the cursor stands on. A number has to be
 * consumed before its value is known, so its position is marked first and rewound to on failure.
 * Conversion of numbers is shared between the double decoder, the any-value builder and the
 * messages.
 */
#include "platform/json/record.h"

#include <cmath>
#include <cstdlib>

#include "platform/json/compact_writer.h"
#include "platform/text/quote.h"

namespace kestrel::platform::json {
namespace detail {
namespace {

// The chain runs from the innermost field outwards, so the names are collected first and joined in
// reverse: "created" with parent "meta" gives "meta.created".
std::string pathText(const Path* path) {
  std::vector<std::string_view> names;
  for (; path != nullptr; path = path->parent) names.push_back(path->name);
  std::string out;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!out.empty()) out += '.';
    out += *name;
  }
  return out;
}

std::string into(const Path* path) {
  return path == nullptr ? "value" : "field \"" + pathText(path) + "\"";
}

// strtod wants its text ended by a NUL.
double toDouble(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

// A number or text of the body, as an error quotes it: no more of it than a
// message shows, so that an error never carries a whole answer.
std::string quotedPart(std::string_view text, bool asString) {
  const std::string_view part = text::cutText(text, text::kShownBodyLimit);
  std::string out;
  if (asString) {
    writeString(out, part, WriteRules{.htmlSafe = false});
  } else {
    out = part;
  }
  // A shorter part is the sign that something was cut; text that fits whole gets no mark.
  if (part.size() < text.size()) out += text::cutMark(text::kShownBodyLimit);
  return out;
}

}  // namespace

std::optional<Value> numberValue(const PullReader::Number& n) {
  switch (n.kind) {
    case PullReader::Kind::kInt:
      // Zero and above share the unsigned form with kUint, so 9223372036854775807 and
      // 9223372036854775808 come out as the same type although the tokenizer gives them different
      // kinds.
      if (n.i >= 0) return Value(static_cast<std::uint64_t>(n.i));
      return Value(n.i);
    case PullReader::Kind::kUint:
      return Value(n.u);
    case PullReader::Kind::kDouble: {
      // The value of the text as written, correctly rounded.
      const double v = toDouble(n.text);
      // The tokenizer consults strtod only for numbers its parser found infinite or whose exponent
      // was cut, so a kDouble is checked again here.
      if (!std::isfinite(v)) return std::nullopt;
      return Value(v);
    }
    default:
      return std::nullopt;
  }
}

// The cursor must be on the offending value. A number is consumed to quote it, while for the other
// kinds the cursor stays put.
platform::Error cannotDecode(PullReader& r, const Path* path, std::string_view type) {
  std::string what;
  switch (r.peek()) {
    case PullReader::Kind::kObject:
      what = "object";
      break;
    case PullReader::Kind::kArray:
      what = "array";
      break;
    case PullReader::Kind::kString:
      what = "string";
      break;
    case PullReader::Kind::kTrue:
    case PullReader::Kind::kFalse:
      what = "bool";
      break;
    case PullReader::Kind::kNull:
      what = "null";
      break;
    default: {
      // Numbers are named with their value, so that a fraction or an
      // out-of-range integer can be told from a number where none belongs.
      const auto n = r.number();
      const auto v = numberValue(n);
      what = "number ";
      if (v) {
        writeValue(what, *v, WriteRules{.htmlSafe = false});
      } else {
        what += quotedPart(n.text, false);
      }
      break;
    }
  }
  return platform::Error("json: cannot decode " + what + " into " + into(path) + " of type " +
                         std::string(type));
}

// Takes the text itself because the callers have already read the string, which moved the cursor
// past it.
platform::Error notDateTime(std::string_view text, const Path* path) {
  return platform::Error("json: cannot decode " + quotedPart(text, true) + " into " + into(path) +
                         " of type date-time: not RFC 3339");
}

}  // namespace detail

namespace {

using Kind = PullReader::Kind;

// Consumes the token only when it is null, and leaves the target alone; resetting a reused field
// or element is up to the record and list codecs.
bool readNull(PullReader& r) {
  if (r.peek() != Kind::kNull) return false;
  r.literal();
  return true;
}

// Builds any value; the mark of the first number too large for a double, if
// there is one. Depth is bounded by the reader's nesting limit.
std::optional<std::size_t> build(PullReader& r, Value& out) {
  switch (r.peek()) {
    case Kind::kObject: {
      r.enter();
      auto& object = out.emplace_object();
      std::string_view key;
      while (r.nextKey(key)) {
        Value item;
        // The mark is an index into the whole token list, so it passes up through every level
        // unchanged.
        if (auto huge = build(r, item)) return huge;
        // The last of equal keys, at the place of the first.
        object.insert_or_assign(key, std::move(item));
      }
      return std::nullopt;
    }
    case Kind::kArray: {
      r.enter();
      auto& array = out.emplace_array();
      while (r.nextElement()) {
        // The element is added first and then filled in place, which saves moving a finished
        // subtree into the array.
        array.emplace_back(nullptr);
        if (auto huge = build(r, array.back())) return huge;
      }
      return std::nullopt;
    }
    case Kind::kString:
      out.emplace_string() = r.string();
      return std::nullopt;
    case Kind::kTrue:
    case Kind::kFalse:
      // The kind must be read before literal() moves the cursor on.
      out = r.peek() == Kind::kTrue;
      r.literal();
      return std::nullopt;
    case Kind::kNull:
      out = nullptr;
      r.literal();
      return std::nullopt;
    default: {
      // Taken before number() steps past the token, so that the caller can return to it.
      const std::size_t at = r.mark();
      auto v = detail::numberValue(r.number());
      if (!v) return at;
      out = std::move(*v);
      return std::nullopt;
    }
  }
}

}  // namespace

platform::Status Codec<std::string>::decode(PullReader& r, std::string& out,
                                            const detail::Path* path) {
  if (readNull(r)) return {};
  if (r.peek() != Kind::kString) return detail::cannotDecode(r, path, name());
  detail::assignText(out, r.string());
  return {};
}

platform::Status Codec<bool>::decode(PullReader& r, bool& out, const detail::Path* path) {
  if (readNull(r)) return {};
  const Kind kind = r.peek();
  if (kind != Kind::kTrue && kind != Kind::kFalse) return detail::cannotDecode(r, path, name());
  out = kind == Kind::kTrue;
  r.literal();
  return {};
}

platform::Status Codec<double>::decode(PullReader& r, double& out, const detail::Path* path) {
  if (readNull(r)) return {};
  const Kind kind = r.peek();
  // Integers are accepted too. kHuge is refused here, with the cursor still on it for the message.
  if (kind != Kind::kInt && kind != Kind::kUint && kind != Kind::kDouble) {
    return detail::cannotDecode(r, path, name());
  }
  const std::size_t at = r.mark();
  const auto v = detail::numberValue(r.number());
  if (!v) {
    // Without this the message would describe the token after the number.
    r.rewind(at);
    return detail::cannotDecode(r, path, name());
  }
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  out = v->to_number<double>();
  return {};
}

platform::Status Codec<Value>::decode(PullReader& r, Value& out, const detail::Path* path) {
  // Built aside, so `out` keeps its old value on failure. Null is not skipped here: it becomes a
  // null value.
  Value built;
  if (auto huge = build(r, built)) {
    // The message then quotes the number itself, however deeply nested, under the path of the
    // whole field: 1e400 in {"a":[1e400]}.
    r.rewind(*huge);
    return detail::cannotDecode(r, path, name());
  }
  out = std::move(built);
  return {};
}

platform::Status Codec<DateTime>::decode(PullReader& r, DateTime& out, const detail::Path* path) {
  if (readNull(r)) return {};
  if (r.peek() != Kind::kString) return detail::cannotDecode(r, path, name());
  const std::string_view text = r.string();
  const auto parsed = parseDateTime(text);
  if (!parsed) return detail::notDateTime(text, path);
  out = *parsed;
  return {};
}

platform::Status Codec<DateTimeText>::decode(PullReader& r, DateTimeText& out,
                                             const detail::Path* path) {
  if (readNull(r)) return {};
  if (r.peek() != Kind::kString) return detail::cannotDecode(r, path, name());
  const std::string_view text = r.string();
  // The text is only checked, then stored as written rather than reformatted.
  if (!isDateTime(text)) return detail::notDateTime(text, path);
  detail::assignText(out.text, text);
  return {};
}

}  // namespace kestrel::platform::json
