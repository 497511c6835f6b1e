/*
 * Fills the caller's span from OpenSSL's generator part by part, and at the first failure returns
 * the oldest queued OpenSSL error as text.
 */
#include "platform/random/random_bytes.h"

#include <climits>
#include <string>

#include <openssl/err.h>
#include <openssl/rand.h>

namespace kestrel::platform::random {

platform::Status randomBytes(std::span<unsigned char> out) {
  // RAND_bytes takes an int count: larger requests go in parts.
  while (!out.empty()) {
    const std::size_t part = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(part)) != 1) {
      char reason[256] = "no reason given";
      if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
      }
      // ERR_get_error() took one entry off the queue; others left there could be read as the cause
      // of a later failure.
      ERR_clear_error();
      return platform::Error(std::string("the random source failed: ") + reason);
    }
    out = out.subspan(part);
  }
  return {};
}

}  // namespace kestrel::platform::random
