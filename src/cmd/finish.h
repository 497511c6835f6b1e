// Ending the run with a message: the one way the tool's routines stop it.
#pragma once

#include <string_view>

#include "platform/console/console.h"
#include "platform/process/process.h"

namespace kestrel::cmd {

// Prints `message` as it is (the caller ends it with a line break or not) to
// standard output and ends the run with `status`.
[[noreturn]] inline void finish(platform::console::Console& console, std::string_view message,
                                int status = 1) {
  console.out(message);
  platform::process::endRun(status);
}

}  // namespace kestrel::cmd
