// JSON text made safe to embed in HTML, as both the JSON writer and the JSON
// log lines produce it.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform::text {

// The same JSON with every "<", ">" and "&" written as \u003c, \u003e and
// \u0026. JSON has none of these bytes outside texts, so each one found lies
// inside a text (a key or a value) where its escape means the same.
std::string htmlSafeJson(std::string_view json);

}  // namespace kestrel::platform::text
