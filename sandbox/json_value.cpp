/*
 * Reads, looks up, converts and prints JSON values through Boost.JSON. Failures come back as
 * nullopt, nullptr, an empty string or false, so routes can probe a request body without handling
 * exceptions for a wrong shape.
 */
#include "json_value.h"

#include <cmath>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace kestrel::sandbox {
namespace {

// Recurses once per level; `depth` is the level of the value itself, so members are indented by
// depth + 1 and the closing bracket by depth.
void appendPretty(std::string& out, const json::value& value, std::size_t depth) {
  const auto newline = [&](std::size_t level) {
    out += '\n';
    out.append(2 * level, ' ');
  };
  if (const auto* object = value.if_object(); object != nullptr && !object->empty()) {
    out += '{';
    bool first = true;
    for (const auto& m : *object) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      // Serialized as a string value, which adds the quotes and escapes.
      out += json::serialize(json::string_view(m.key()));
      out += ": ";
      appendPretty(out, m.value(), depth + 1);
    }
    newline(depth);
    out += '}';
  } else if (const auto* array = value.if_array(); array != nullptr && !array->empty()) {
    out += '[';
    bool first = true;
    for (const auto& item : *array) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      appendPretty(out, item, depth + 1);
    }
    newline(depth);
    out += ']';
  } else {
    // Scalars end up here, and so do empty containers, which stay on one line as {} or [].
    out += json::serialize(value);
  }
}

}  // namespace

std::optional<json::value> parseJson(std::string_view text) {
  json::parse_options options;
  options.max_depth = kMaxJsonNesting;
  boost::system::error_code error;
  json::value value = json::parse(text, error, {}, options);
  if (error) return std::nullopt;
  return value;
}

std::string dumpJson(const json::value& value) { return json::serialize(value); }

std::string prettyJson(const json::value& value) {
  std::string out;
  appendPretty(out, value, 0);
  return out;
}

const json::value* member(const json::value& in, std::string_view key) {
  const auto* object = in.if_object();
  if (object == nullptr) return nullptr;
  const auto* found = object->if_contains(key);
  return found == nullptr || found->is_null() ? nullptr : found;
}

std::string textOf(const json::value& in, std::string_view key) {
  std::string out;
  // The result can be ignored: a failed conversion leaves `out` empty.
  if (const json::value* found = member(in, key)) convert(*found, out);
  return out;
}

bool convert(const json::value& in, std::string& out) {
  if (!in.is_string()) return false;
  out = in.get_string();
  return true;
}

bool convert(const json::value& in, bool& out) {
  if (!in.is_bool()) return false;
  out = in.get_bool();
  return true;
}

bool convertNumber(const json::value& in, long long& out) {
  switch (in.kind()) {
    case json::kind::bool_:
      out = in.get_bool() ? 1 : 0;
      return true;
    case json::kind::int64:
      out = in.get_int64();
      return true;
    case json::kind::uint64:
      // Values above the largest long long are refused, not wrapped to negative ones.
      if (!std::in_range<long long>(in.get_uint64())) return false;
      out = static_cast<long long>(in.get_uint64());
      return true;
    case json::kind::double_: {
      const double whole = std::trunc(in.get_double());
      // The bounds lie just inside the range of long long (about 9.22e18), as casting a double
      // beyond it is undefined. Written as a negation, the test also refuses NaN. -2.7 has become
      // -2 by here.
      if (!(whole >= -9.2e18 && whole <= 9.2e18)) return false;
      out = static_cast<long long>(whole);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kestrel::sandbox
