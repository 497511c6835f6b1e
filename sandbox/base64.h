// Base64 as the peers need it: JWT segments and HTTP Basic credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::sandbox {

// URL-safe alphabet, no padding (JWT segments).
std::string base64UrlEncode(std::string_view bytes);

// Either alphabet, padding optional: clients differ in what they send for
// Basic credentials, and a tolerant server accepts both. Empty on bad input.
std::optional<std::string> base64DecodeAnyAlphabet(std::string_view text);

}  // namespace kestrel::sandbox
