#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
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

bool openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, since those below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace kestrel::platform::process
