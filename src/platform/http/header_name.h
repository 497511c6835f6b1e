// Header names in the form HTTP peers conventionally send them.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform::http {

// Canonical form: the first letter and every letter after "-" upper-case,
// all other letters lower-case ("content-TYPE" -> "Content-Type").
std::string canonicalHeaderName(std::string_view name);

}  // namespace kestrel::platform::http
