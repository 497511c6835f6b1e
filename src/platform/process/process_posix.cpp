#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>

#include "platform/process/process.h"

namespace kestrel::platform::process {

std::vector<std::string> commandLineWords(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::string homeDirectory(const Environment& environment) {
  return environment("HOME").value_or("");
}

bool launchedFromExplorer() { return false; }

void keepSecretsOutOfCrashDumps() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Also where the dumpable flag does not stop the kernel (a core pattern
  // piping to a helper honours the limit but not always the flag).
  const struct rlimit none {};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace kestrel::platform::process
