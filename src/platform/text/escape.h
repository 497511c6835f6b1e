// Percent-escaping of text put into URLs.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform::text {

// A query component (a name or value after "?" or in a form body): letters,
// digits and "-", "_", ".", "~" stay, a space becomes "+", every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string escapeQueryComponent(std::string_view s);

// One path segment (an id placed after "/"): letters, digits and "-", "_",
// ".", "~" stay, every other byte, the space included, becomes "%XX". An
// ordinary id or a UUID therefore passes unchanged, while "/", "?", "#" and
// "%" cannot change the shape of the URL.
std::string escapePathSegment(std::string_view s);

}  // namespace kestrel::platform::text
