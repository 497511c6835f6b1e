/*
 * Fills the caller's span from the system's generator part by part, and returns the status in
 * hexadecimal at the first failure.
 */
#include "platform/random/random_bytes.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestrel::platform::random {

platform::Status randomBytes(std::span<unsigned char> out) {
  // BCryptGenRandom takes a ULONG count: larger requests go in parts.
  while (!out.empty()) {
    // A request of 0x80000000 bytes takes two rounds, the second for a single byte.
    const std::size_t part = std::min<std::size_t>(out.size(), 0x7fffffff);
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(part),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Success and informational codes are not negative; warnings and errors are.
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
      return platform::Error(std::string("the random source failed: status ") + code);
    }
    out = out.subspan(part);
  }
  return {};
}

}  // namespace kestrel::platform::random
