#include "platform/console/color_switch.h"

#include <cstdlib>

namespace kestrel::platform::console {

bool decideColor(const EnvLookup& env, Console& console) {
  if (env("NO_COLOR")) return false;
  if (env("TERM") == std::optional<std::string>("dumb")) return false;
  return console.outputIsTerminal();
}

std::optional<std::string> processEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace kestrel::platform::console
