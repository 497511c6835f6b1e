// JSON values as the rest of the program sees them: Boost.JSON's. Objects
// keep their keys in the order of the text, so that "the last matching key"
// means something.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "platform/result.h"

namespace kestrel::platform::json {

using Value = boost::json::value;

// Reads one JSON value filling the whole text (white space around it
// allowed), by the reader of pull_reader.h. Malformed text, invalid UTF-8
// included, nesting deeper than PullReader::kMaxDepth, and a number too large
// for a double give an error whose text begins with "json: ".
platform::Result<Value> parse(std::string_view text);

// Compact form: no spaces or line ends, "<", ">" and "&" inside texts as
// \u003c, \u003e, \u0026 so the result can be embedded in HTML safely, other
// UTF-8 kept as is and invalid UTF-8 replaced by U+FFFD (compact_writer.h).
std::string write(const Value& value);

// Name of the JSON kind of a value for messages: "string", "number", "bool",
// "array", "object" or "null".
std::string_view kindName(const Value& value);

}  // namespace kestrel::platform::json
