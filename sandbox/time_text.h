// Time as the peers write it.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::sandbox {

std::int64_t nowSeconds();
std::int64_t nowMilliseconds();

// RFC 3339 in UTC with milliseconds, e.g. "2023-02-03T10:15:00.000Z".
std::string rfc3339(std::int64_t millisecondsSinceEpoch);

}  // namespace kestrel::sandbox
