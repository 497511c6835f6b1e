#include "cmd/program.h"

#include "cmd/environment_profile.h"
#include "cmd/operation_routines.h"
#include "cmd/root_help.h"
#include "platform/cli/execute.h"
#include "platform/console/color_switch.h"

namespace kestrel::cmd {

std::unique_ptr<Program> startUp(const platform::clock::Clock& clock,
                                 const platform::process::Environment& env,
                                 platform::console::Console& console,
                                 std::shared_ptr<platform::text::Redactor> redactor) {
  auto program = std::make_unique<Program>();
  Program& p = *program;
  if (redactor) p.services.redactor = std::move(redactor);

  setUpServices(p.services, clock, env, console);

  // ErrInvalidCredentials is made with the run state.
  const EnvironmentProfile profile = environmentProfile(env);
  p.state.loginHost = profile.loginHost;
  p.state.zoneServiceHost = profile.zoneServiceHost;
  p.state.colorOn = platform::console::decideColor(env, console);

  p.operations = operationRoutines(p.services, p.state);
  p.hooks = treeHooks();
  p.commands = commandTable();
  // The root's help names the local year, which means reading the time zone:
  // done only when the help is shown.
  p.root = makeCommandTree([&clock] { return rootHelpText(localYear(clock)); }, p.commands, p.hooks,
                           p.scope);
  return program;
}

int run(Program& program, const std::vector<std::string>& words,
        platform::console::Console& console) {
  return platform::cli::execute(*program.root, words, console);
}

}  // namespace kestrel::cmd
