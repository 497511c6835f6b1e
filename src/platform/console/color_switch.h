// Whether the tool writes colour: decided once at start-up and passed to
// whatever prints in colour.
#pragma once

#include "platform/console/console.h"
#include "platform/process/process.h"

namespace kestrel::platform::console {

// Colour is off when NO_COLOR exists (whatever its value, the empty one
// included), when TERM is "dumb", or when standard output is not a terminal;
// on otherwise.
bool decideColor(const process::Environment& env, Console& console);

}  // namespace kestrel::platform::console
