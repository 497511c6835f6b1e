#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/process/no_core_dumps.h"

namespace kestrel::platform::process {

void keepSecretsOutOfCrashDumps() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Also where the dumpable flag does not stop the kernel (a core pattern
  // piping to a helper honours the limit but not always the flag).
  const struct rlimit none {};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace kestrel::platform::process
