// The user's home directory as the platform knows it.
#pragma once

#include <string>

#include "platform/process/environment.h"

namespace kestrel::platform::process {

// HOME; on Windows, which rarely sets HOME, USERPROFILE when HOME is unset or
// empty. Empty when neither gives a value: callers then work relative to
// the current directory.
std::string homeDirectory(const Environment& environment);

}  // namespace kestrel::platform::process
