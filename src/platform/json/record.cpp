#include "platform/json/record.h"

#include "platform/text/unicode.h"

namespace kestrel::platform::json {
namespace detail {

std::string join(std::string_view path, std::string_view name) {
  if (path.empty()) return std::string(name);
  std::string out(path);
  out += '.';
  out += name;
  return out;
}

platform::Error cannotDecode(const Value& value, std::string_view path, std::string_view type) {
  std::string what(kindName(value));
  // Numbers are named with their value, so that a fraction or an
  // out-of-range integer can be told from a number where none belongs.
  if (value.is_number()) what += " " + value.dump();
  if (auto huge = hugeNumberText(value)) what = "number " + *huge;
  std::string into = path.empty() ? "value" : "field \"" + std::string(path) + "\"";
  return platform::Error("json: cannot decode " + what + " into " + into + " of type " +
                         std::string(type));
}

const Value* findKey(const Value& object, std::string_view name) {
  const Value* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) return &it.value();
    if (text::equalFold(it.key(), name)) folded = &it.value();
  }
  return folded;
}

}  // namespace detail

platform::Status Codec<std::string>::decode(const Value& v, std::string& out,
                                            std::string_view path) {
  if (v.is_null()) return {};
  if (!v.is_string()) return detail::cannotDecode(v, path, name());
  out = v.get<std::string>();
  return {};
}

platform::Status Codec<bool>::decode(const Value& v, bool& out, std::string_view path) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return detail::cannotDecode(v, path, name());
  out = v.get<bool>();
  return {};
}

platform::Status Codec<double>::decode(const Value& v, double& out, std::string_view path) {
  if (v.is_null()) return {};
  if (!v.is_number()) return detail::cannotDecode(v, path, name());
  out = v.get<double>();
  return {};
}

platform::Status Codec<Value>::decode(const Value& v, Value& out, std::string_view path) {
  if (const Value* huge = detail::findHugeNumber(v)) {
    return detail::cannotDecode(*huge, path, name());
  }
  out = v;
  return {};
}

platform::Status Codec<DateTime>::decode(const Value& v, DateTime& out, std::string_view path) {
  if (v.is_null()) return {};
  if (!v.is_string()) return detail::cannotDecode(v, path, name());
  auto parsed = parseDateTime(v.get_ref<const std::string&>());
  if (!parsed) {
    return platform::Error("json: cannot decode " + v.dump() + " into " +
                           (path.empty() ? "value" : "field \"" + std::string(path) + "\"") +
                           " of type date-time: not RFC 3339");
  }
  out = *parsed;
  return {};
}

}  // namespace kestrel::platform::json
