// JSON values as the rest of the program sees them. Objects keep their keys
// in the order of the text, so that "the last matching key" means something.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestrel::platform::json {

using Value = nlohmann::ordered_json;

// Reads one JSON value filling the whole text (white space around it
// allowed). Malformed text, invalid UTF-8 included, and nesting deeper than
// PullReader::kMaxDepth give an error whose text begins with "json: ".
platform::Result<Value> parse(std::string_view text);

// Compact form: no spaces or line ends, "<", ">" and "&" inside texts as
// \u003c, \u003e, \u0026 so the result can be embedded in HTML safely, other
// UTF-8 kept as is and invalid UTF-8 replaced by U+FFFD.
std::string write(const Value& value);

// Name of the JSON kind of a value for messages: "string", "number", "bool",
// "array", "object" or "null".
std::string_view kindName(const Value& value);

namespace detail {

// parse() for reading records (decode() in record.h), where a value under a
// key that no field takes must not fail the body, whatever number it holds:
// a number too large for a double becomes a binary value holding the
// number's text, a mark that JSON text cannot yield otherwise, for the
// fields that take it to refuse. Errors as parse()'s.
platform::Result<Value> parseForRecords(std::string_view text);

// The text of a number marked so by parseForRecords(); nullopt for any other
// value.
std::optional<std::string> hugeNumberText(const Value& value);

// The first such number inside `value`, at any depth, or null.
const Value* findHugeNumber(const Value& value);

}  // namespace detail

}  // namespace kestrel::platform::json
