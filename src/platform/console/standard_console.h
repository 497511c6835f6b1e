// The console over the process's standard input, output and error.
#pragma once

#include <memory>

#include "platform/console/console.h"

namespace kestrel::platform::console {

// On POSIX: descriptors 0, 1 and 2, output written at once and input read in
// blocks into the console's own buffer (console.h, readByte). On Windows:
// the console API, with UTF-8 output, escape sequences passed to the console
// or translated into console colours, and Cygwin/MSYS terminals recognised.
std::unique_ptr<Console> makeStandardConsole();

#ifndef _WIN32
// The POSIX console over the given descriptors (not owned), e.g. the slave
// side of a pseudo-terminal in tests.
std::unique_ptr<Console> makeDescriptorConsole(int in, int out, int err);
#endif

}  // namespace kestrel::platform::console
