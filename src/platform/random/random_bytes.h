// Bytes from the operating system's random source, for secrets the tool
// makes itself: OpenSSL's generator (seeded by the system) on POSIX, the
// system's preferred generator on Windows.
#pragma once

#include <span>

#include "platform/result.h"

namespace kestrel::platform::random {

// Fills `out` completely, or fails with the source's reason and leaves no
// promise about its content.
platform::Status randomBytes(std::span<unsigned char> out);

}  // namespace kestrel::platform::random
