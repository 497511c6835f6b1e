// Whether the tool writes colour: decided once at start-up and passed to
// whatever prints in colour.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/console/console.h"

namespace kestrel::platform::console {

// Looks an environment variable up; nullopt when it does not exist (which is
// not the same as existing with the empty value).
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Colour is off when NO_COLOR exists (whatever its value), when TERM is
// "dumb", or when standard output is not a terminal; on otherwise.
bool decideColor(const EnvLookup& env, Console& console);

// The process environment.
std::optional<std::string> processEnv(const std::string& name);

}  // namespace kestrel::platform::console
