// kestrel: manage the machine users of a Tarvex identity zone.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cmd/guarded_run.h"
#include "cmd/program.h"
#include "platform/clock/clock.h"
#include "platform/console/redacting_console.h"
#include "platform/console/standard_console.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  namespace platform = kestrel::platform;
  // Before anything opens a file or a socket. Without the null device there
  // is nowhere safe to report it either.
  if (!platform::process::openClosedStandardStreams()) return 1;
  platform::process::keepSecretsOutOfCrashDumps();
  // Made before anything is written, so that every text of the run passes
  // it; the run adds each secret as it learns it.
  auto redactor = std::make_shared<platform::text::Redactor>();
  auto console =
      platform::console::makeRedactingConsole(platform::console::makeStandardConsole(), redactor);

  // A write the console cannot make ends the run too, wherever it happens;
  // so does anything thrown, an allocation that failed among them.
  return kestrel::cmd::guardedRun(*console, [&] {
    const std::vector<std::string> words = platform::process::commandLineWords(argc, argv);
    // A console program started by double-click would flash past in a window
    // that closes at once; the message stays long enough to be read.
    if (platform::process::launchedFromExplorer()) {
      console->err(
          "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
      console->flush();
      std::this_thread::sleep_for(std::chrono::seconds(5));
      return 1;
    }
    const platform::clock::SystemClock clock;
    auto program =
        kestrel::cmd::startUp(clock, platform::process::processEnvironment(), *console, redactor);
    return kestrel::cmd::run(*program, words, *console);
  });
}
