#include <windows.h>

#include "platform/process/no_core_dumps.h"

namespace kestrel::platform::process {

void keepSecretsOutOfCrashDumps() {
  // No fault dialog, and so no report holding the process's memory.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace kestrel::platform::process
