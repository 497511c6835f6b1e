// kestrel: manage the machine users of a Tarvex identity zone.
#include <string>
#include <vector>

#include "cmd/program.h"
#include "platform/clock/clock.h"
#include "platform/console/standard_console.h"
#include "platform/process/environment.h"
#include "platform/process/run_end.h"

int main(int argc, char** argv) {
  namespace platform = kestrel::platform;
  auto console = platform::console::makeStandardConsole();
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);

  int status = 0;
  try {
    const platform::clock::SystemClock clock;
    auto program = kestrel::cmd::startUp(clock, platform::process::processEnvironment(), *console);
    status = kestrel::cmd::run(*program, words, *console);
  } catch (const platform::process::RunEnd& end) {
    status = end.status;
  }
  console->flush();
  return status;
}
