// Boost.JSON values as the sandbox's routes read and write them.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

namespace kestrel::sandbox {

namespace json = boost::json;

// The deepest nesting of arrays and objects a request body may have, as in
// the tool's own reader. A JSON tree is copied, compared and destroyed by
// recursion, one level per call: a body nested without bound would
// overflow the stack.
inline constexpr std::size_t kMaxJsonNesting = 512;

// The value of the JSON text; nullopt for text that is not JSON (invalid
// UTF-8 included) or nests deeper than kMaxJsonNesting. Of equal keys in an
// object the last one counts.
std::optional<json::value> parseJson(std::string_view text);

// Compact text: keys in the order they were added, UTF-8 as is.
std::string dumpJson(const json::value& value);

// The same laid out for people: two spaces per level, one member or
// element per line.
std::string prettyJson(const json::value& value);

// The member `key` of `in`, or nullptr when `in` is not an object or has no
// such member. Null members count as absent.
const json::value* member(const json::value& in, std::string_view key);

// The text member `key` of `in`, or "" when there is none or it is not text.
std::string textOf(const json::value& in, std::string_view key);

// Converts `in` into `out` when its kind fits: text from a string, a truth
// value from a bool, a number from any number (a double cut towards zero,
// out-of-range values refused) or a bool (as 0 or 1). False, `out`
// unchanged, when it does not.
bool convert(const json::value& in, std::string& out);
bool convert(const json::value& in, bool& out);
bool convertNumber(const json::value& in, long long& out);

template <std::integral T>
requires(!std::same_as<T, bool>) bool convert(const json::value& in, T& out) {
  long long wide = 0;
  if (!convertNumber(in, wide) || !std::in_range<T>(wide)) return false;
  out = static_cast<T>(wide);
  return true;
}

}  // namespace kestrel::sandbox
