/*
 * Returns a lookup that asks getenv at each call and copies the value, so the result outlives
 * later changes.
 */
#include <cstdlib>

#include "platform/process/environment.h"

namespace kestrel::platform::process {

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

}  // namespace kestrel::platform::process
