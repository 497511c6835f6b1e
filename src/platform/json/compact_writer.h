// The compact JSON text of a value, written by the rules the tool's readers
// and logs rely on: no spaces or line ends, texts escaped the same way
// everywhere, numbers in one fixed form.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrel::platform::json {

struct WriteRules {
  // "<", ">" and "&" inside texts as \u003c, \u003e, \u0026, so that the
  // text can be embedded in HTML safely.
  bool htmlSafe = true;
  // Members of every object in ascending byte order of their keys instead
  // of the order they were added in.
  bool sortedKeys = false;
  // Characters a terminal would act on rather than show
  // (text::misleadsTerminal: bidi marks, invisible ones, C1 controls, line
  // separators) as \uXXXX too, so that the text is safe on a terminal as
  // well as to a JSON reader.
  bool escapeMisleading = false;
};

// Appends `text` as a JSON string, quotes included: '"' and '\' escaped,
// \b \f \n \r \t as such and other control characters as \u00xx, other
// UTF-8 kept as is and each maximal invalid part of a sequence replaced by
// U+FFFD.
void writeString(std::string& out, std::string_view text, const WriteRules& rules);

// Appends the number: integers in decimal; a double in the digits of
// double_digits.h, which read back as the same double, in plain notation with at least one
// digit after the point while its decimal exponent lies in [-4, 15)
// ("1.0", "0.0001", "-0.0"), else as "1.5e+20" or "1e-05"; not-a-number and
// infinities as null.
void writeDouble(std::string& out, double value);

void writeValue(std::string& out, const boost::json::value& value, const WriteRules& rules);

}  // namespace kestrel::platform::json
