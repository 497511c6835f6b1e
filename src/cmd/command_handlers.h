// The hooks and actions that the command tree calls: the sign-in hook (the
// root's persistent pre-run hook), the zone hook of the four subcommands and
// their actions. Start-up fills them; each may end the run itself.
#pragma once

#include <functional>
#include <string>

#include "platform/console/console.h"

namespace kestrel::cmd {

struct CommandHandlers {
  std::function<void()> signIn;
  std::function<void(const std::string& zone)> zoneInfoPreRun;
  std::function<void()> runListUsers;
  std::function<void()> runCreateUserCmd;
  std::function<void()> runDeleteUser;
  std::function<void()> runResetPwd;
};

// Sign-in that does nothing; the zone hook and the actions print that they
// are not available in this build and end the run with status 1.
CommandHandlers unavailableHandlers(platform::console::Console& console);

}  // namespace kestrel::cmd
