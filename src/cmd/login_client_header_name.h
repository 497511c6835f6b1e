// Header names as the login client sends them.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::cmd {

// Canonical form: the first letter and every letter after "-" upper-case,
// all other letters lower-case ("content-TYPE" -> "Content-Type").
std::string canonicalHeaderName(std::string_view name);

}  // namespace kestrel::cmd
