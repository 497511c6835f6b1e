// Reading UUIDs from text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::platform::text {

using Uuid = std::array<std::uint8_t, 16>;

// Accepts exactly these forms, hexadecimal digits in either letter case,
// version and variant bits not examined:
//   xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx            (36 characters)
//   urn:uuid:xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx   (prefix in any case)
//   {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}          (outer two not examined)
//   xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx                (32 digits)
std::optional<Uuid> parseUuid(std::string_view text);

}  // namespace kestrel::platform::text
