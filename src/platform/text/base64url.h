// Base64 with the URL-safe alphabet of RFC 4648 section 5 ("-" and "_" in
// the places of "+" and "/").
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrel::platform::text {

enum class Padding { kWith, kWithout };

std::string encodeBase64Url(std::string_view bytes, Padding padding = Padding::kWith);

// Strict decoding of unpadded text, as JWT segments are written: "=", white
// space, line breaks and characters of the standard alphabet are all refused.
Result<std::string> decodeBase64UrlStrict(std::string_view text);

}  // namespace kestrel::platform::text
