/*
 * Checks the environment first and asks the console last, so either variable can turn colour off
 * on a terminal.
 */
#include "platform/console/color_switch.h"

#include <optional>
#include <string>

namespace kestrel::platform::console {

bool decideColor(const process::Environment& env, Console& console) {
  if (env("NO_COLOR")) return false;
  if (env("TERM") == std::optional<std::string>("dumb")) return false;
  return console.outputIsTerminal();
}

}  // namespace kestrel::platform::console
