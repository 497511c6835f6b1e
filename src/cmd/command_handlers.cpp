/*
 * Fills the command tree's hooks with ones that do no work: sign-in simply returns, and the zone
 * hook and the actions print one line and end the run.
 */
#include "cmd/command_handlers.h"

#include "platform/process/run_end.h"

namespace kestrel::cmd {

namespace {

[[noreturn]] void unavailable(platform::console::Console& console, const std::string& what) {
  console.out(what + " is not available in this build\n");
  platform::process::endRun(1);
}

}  // namespace

CommandHandlers unavailableHandlers(platform::console::Console& console) {
  // The lambdas copy this pointer, so the console must outlive the handlers.
  platform::console::Console* c = &console;
  CommandHandlers h;
  h.signIn = [] {};
  h.zoneInfoPreRun = [c](const std::string&) { unavailable(*c, "Zone selection"); };
  h.runListUsers = [c] { unavailable(*c, "The list command"); };
  h.runCreateUserCmd = [c] { unavailable(*c, "The create command"); };
  h.runDeleteUser = [c] { unavailable(*c, "The delete command"); };
  h.runResetPwd = [c] { unavailable(*c, "The reset command"); };
  return h;
}

}  // namespace kestrel::cmd
