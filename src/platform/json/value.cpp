#include "platform/json/value.h"

#include "platform/json/record.h"
#include "platform/text/html_safe_json.h"

namespace kestrel::platform::json {

platform::Result<Value> parse(std::string_view text) { return decode<Value>(text); }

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
