/*
 * Answers false without looking at the parent process.
 */
#include "platform/process/launched_from_explorer.h"

namespace kestrel::platform::process {

bool launchedFromExplorer() { return false; }

}  // namespace kestrel::platform::process
