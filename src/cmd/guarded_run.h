// The outermost frame of a run. Whatever ends it, the process ends with a
// status, and a failure that no routine reported is reported here, on
// standard output like every failure line: nothing escapes to abort().
#pragma once

#include <functional>

#include "platform/console/console.h"

namespace kestrel::cmd {

// `run`'s status; the status of the RunEnd it throws; for anything else it
// throws, status 1 after one line:
//   "out of memory\n"                   (std::bad_alloc)
//   "unexpected error: <what()>\n"      (any other exception; the text as
//                                        visibleText shows it)
// The console is flushed before returning. A line that cannot be written
// leaves the status 1.
int guardedRun(platform::console::Console& console, const std::function<int()>& run);

}  // namespace kestrel::cmd
