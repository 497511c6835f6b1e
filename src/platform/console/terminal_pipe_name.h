// Recognising the pipes that Cygwin and MSYS terminals give a Windows program
// instead of a console.
#pragma once

#include <string_view>

namespace kestrel::platform::console {

// True for the name of such a pipe as Windows reports it for the handle, e.g.
// "\msys-dd50a72ab4668b33-pty0-to-master" or
// "\cygwin-e022582115c10879-pty4-from-master": the prefix, a hexadecimal
// installation key, "pty" with a number, and the direction.
bool isTerminalPipeName(std::wstring_view name);

}  // namespace kestrel::platform::console
