#include "platform/json/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/json/pull_reader.h"
#include "platform/text/html_safe_json.h"

namespace kestrel::platform::json {
namespace {

// nlohmann's message starts with its exception id and the line and column;
// we keep only the reason, and give the position as a byte offset.
std::string reasonOf(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  const auto dropThrough = [&what](std::string_view start, std::string_view end) {
    if (what.substr(0, start.size()) != start) return;
    const auto at = what.find(end);
    if (at != std::string_view::npos) what.remove_prefix(at + end.size());
  };
  dropThrough("[json.exception.", "] ");
  dropThrough("parse error", ": ");
  dropThrough("syntax error while parsing ", " - ");
  return std::string(what);
}

platform::Error errorOf(const nlohmann::json::exception& e) {
  if (const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
    return platform::Error("json: syntax error at byte " + std::to_string(syntax->byte) + ": " +
                           reasonOf(e));
  }
  // A number too large for a double is the only other failure of parsing.
  return platform::Error("json: " + reasonOf(e));
}

constexpr int kNumberOverflow = 406;

platform::Error tooDeep(std::size_t byte) {
  return platform::Error("json: syntax error at byte " + std::to_string(byte) +
                         ": nesting deeper than " + std::to_string(PullReader::kMaxDepth));
}

// Where well-formed text first opens more than kMaxDepth brackets, or npos.
std::size_t tooDeepAt(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > PullReader::kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// Gives the number kinds nlohmann's parser gives, so that a body reads the
// same whichever way it was parsed.
void setNumber(std::string_view number, bool integer, Value& out) {
  if (integer && number.front() == '-') {
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (error == std::errc() && end == number.data() + number.size()) {
      out = v;
      return;
    }
  } else if (integer) {
    std::uint64_t v = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (error == std::errc() && end == number.data() + number.size()) {
      out = v;
      return;
    }
  }
  const double v = std::strtod(std::string(number).c_str(), nullptr);
  if (std::isfinite(v)) {
    out = v;
  } else {
    out = Value::binary(std::vector<std::uint8_t>(number.begin(), number.end()));
  }
}

// Depth is bounded by PullReader's nesting limit.
bool build(PullReader& r, Value& out) {
  switch (r.peek()) {
    case PullReader::Kind::kObject: {
      r.enter();
      out = Value::object();
      std::string key;
      bool first = true;
      while (r.nextKey(first, key)) {
        Value item;
        if (!build(r, item)) return false;
        // As nlohmann's parser: the last of equal keys, at the place of the first.
        out[key] = std::move(item);
      }
      return !r.failed();
    }
    case PullReader::Kind::kArray: {
      r.enter();
      out = Value::array();
      bool first = true;
      while (r.nextElement(first)) {
        out.push_back(Value());
        if (!build(r, out.back())) return false;
      }
      return !r.failed();
    }
    case PullReader::Kind::kString: {
      std::string s;
      if (!r.readString(s)) return false;
      out = std::move(s);
      return true;
    }
    case PullReader::Kind::kNumber: {
      std::string_view number;
      bool integer = false;
      if (!r.readNumber(number, integer)) return false;
      setNumber(number, integer, out);
      return true;
    }
    case PullReader::Kind::kTrue:
      out = true;
      return r.readLiteral();
    case PullReader::Kind::kFalse:
      out = false;
      return r.readLiteral();
    case PullReader::Kind::kNull:
      out = nullptr;
      return r.readLiteral();
    case PullReader::Kind::kBad:
      return false;
  }
  return false;
}

platform::Result<Value> buildKeepingHugeNumbers(std::string_view text) {
  PullReader r(text);
  Value out;
  if (build(r, out) && r.atEnd()) return out;
  if (r.tooDeep()) return tooDeep(r.position() + 1);
  return platform::Error("json: syntax error at byte " + std::to_string(r.position() + 1));
}

}  // namespace

platform::Result<Value> parse(std::string_view text) {
  try {
    // Copies of a value recurse; no answer needs anything near the limit.
    Value value = Value::parse(text.begin(), text.end());
    if (const auto at = tooDeepAt(text); at != std::string_view::npos) return tooDeep(at + 1);
    return value;
  } catch (const nlohmann::json::exception& e) {
    return errorOf(e);
  }
}

namespace detail {

platform::Result<Value> parseForRecords(std::string_view text) {
  try {
    Value value = Value::parse(text.begin(), text.end());
    if (const auto at = tooDeepAt(text); at != std::string_view::npos) return tooDeep(at + 1);
    return value;
  } catch (const nlohmann::json::exception& e) {
    // nlohmann gives up at a number too large for a double, so the text is
    // read again keeping such numbers; its other errors stay parse()'s.
    if (e.id == kNumberOverflow) return buildKeepingHugeNumbers(text);
    return errorOf(e);
  }
}

std::optional<std::string> hugeNumberText(const Value& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

const Value* findHugeNumber(const Value& value) {
  // Without recursion: a value built by parse() may nest without limit.
  std::vector<const Value*> todo{&value};
  while (!todo.empty()) {
    const Value* at = todo.back();
    todo.pop_back();
    if (at->is_binary()) return at;
    if (at->is_structured()) {
      // Reversed, so that the first in the text is found first.
      for (auto item = at->rbegin(); item != at->rend(); ++item) todo.push_back(&*item);
    }
  }
  return nullptr;
}

}  // namespace detail

std::string write(const Value& value) {
  const std::string plain = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text::htmlSafeJson(plain);
}

std::string_view kindName(const Value& value) {
  switch (value.type()) {
    case Value::value_t::string:
      return "string";
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "number";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    case Value::value_t::null:
      return "null";
    default:
      return "value";
  }
}

}  // namespace kestrel::platform::json
