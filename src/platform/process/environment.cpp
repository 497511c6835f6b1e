/*
 * Builds two lookups of the same type: one asks getenv at each call, the other searches a map.
 */
#include "platform/process/environment.h"

#include <cstdlib>

namespace kestrel::platform::process {

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

Environment fixedEnvironment(std::map<std::string, std::string> values) {
  // The map moves into the lookup, which therefore does not depend on the caller's map staying
  // alive.
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace kestrel::platform::process
