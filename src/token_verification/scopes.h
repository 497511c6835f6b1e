// The scope claim of a verified token as texts.
#pragma once

#include <string>
#include <vector>

#include "platform/json/value.h"

namespace kestrel::token_verification {

// One text per element, in order: a JSON text as it is, anything else in its
// default text form (see defaultTextForm).
std::vector<std::string> getScopesAsStrings(const std::vector<platform::json::Value>& scopes);

// The default text form of a claim value, numbers read as double precision:
//   text               unchanged
//   true, false        "true", "false"
//   null               "<nil>"
//   number             the shortest digits that read back as the same double,
//                      in plain notation ("5", "2.5", "1000", "100000") unless
//                      the decimal exponent is below -4 or at least 6, then
//                      in exponent notation with a signed exponent of two or
//                      more digits ("1e+06", "1.5e-05", "1e+21")
//   list               "[" elements' forms separated by single spaces "]"
//   object             "map[" key ":" form pairs, keys in byte order,
//                      separated by single spaces "]"
std::string defaultTextForm(const platform::json::Value& value);

}  // namespace kestrel::token_verification
