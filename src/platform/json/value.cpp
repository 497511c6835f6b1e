#include "platform/json/value.h"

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

}  // namespace

text::Result<Value> parse(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    return text::Error("json: syntax error at byte " + std::to_string(e.byte) + ": " + reasonOf(e));
  } catch (const nlohmann::json::exception& e) {
    // A number too large for a double is the only other failure of parsing.
    return text::Error("json: " + reasonOf(e));
  }
}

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
