#include "cmd/program.h"

#include "cmd/command_tree.h"
#include "cmd/environment_profile.h"
#include "cmd/list_users.h"
#include "cmd/machine_user_changes.h"
#include "cmd/prompts.h"
#include "cmd/root_help.h"
#include "cmd/sign_in.h"
#include "cmd/zone_admin_token.h"
#include "cmd/zone_directory.h"
#include "platform/cli/execute.h"
#include "platform/console/color_switch.h"

namespace kestrel::cmd {

namespace {

// The prompts of this build behind their operation slots.
void plugInPrompts(Program& program, platform::console::Console& console) {
  platform::console::Console* c = &console;
  const RunState* s = &program.state;
  Operations& ops = program.operations;
  ops.readZoneName = [c, s] { return readZoneName(*c, s->colorOn); };
  ops.getUsernameFromZoneAdmin = [c, s] { return getUsernameFromZoneAdmin(*c, s->colorOn); };
  ops.MachinePasswordPrompt = [c] { return MachinePasswordPrompt(*c); };
  ops.getNewPassword = [c] { return getNewPassword(*c); };
}

}  // namespace

std::unique_ptr<Program> startUp(const platform::clock::Clock& clock,
                                 const platform::process::Environment& env,
                                 platform::console::Console& console) {
  auto program = std::make_unique<Program>();
  Program& p = *program;
  p.services.console = &console;
  p.services.env = env;
  // The caller keeps the clock alive for the whole run.
  p.services.clock = std::shared_ptr<const platform::clock::Clock>(
      std::shared_ptr<const platform::clock::Clock>{}, &clock);
  p.operations = unavailableOperations(console);
  plugInPrompts(p, console);
  p.handlers = unavailableHandlers(console);
  p.handlers.signIn = [&p] { signIn(p.services, p.state); };
  p.operations.getUserZones = [&p] { return getUserZones(p); };
  p.operations.getToken = [&p](const models::OrlanIdentityZone& zone) { return getToken(p, zone); };
  p.handlers.zoneInfoPreRun = [&p](const std::string& zone) { zoneInfoPreRun(p, zone); };
  p.handlers.runListUsers = [&p] { runListUsers(p); };
  plugInMachineUserChanges(p);

  const std::string helpText = rootHelpText(localYear(clock));
  // ErrInvalidCredentials is made with the run state.
  p.services.scopePattern = std::regex(R"(^machine_users\.@([^.]+)\.admin$)");
  p.services.publicKeyCache = utils::NewQuibCache("publicKey");
  p.services.loggers.emplace(
      log::makeLoggers([c = &console](std::string_view line) { c->err(line); }));
  p.services.caches = utils::makeCaches();

  p.root = makeRootCommand(p, helpText);
  auto list = makeListCommand(p);
  auto create = makeCreateCommand(p);
  auto del = makeDeleteCommand(p);
  auto reset = makeResetCommand(p);

  declareCreateFlags(*create, p);
  declareDeleteFlags(*del, p);
  declareListFlags(*list, p);

  const EnvironmentProfile profile = environmentProfile(env);
  p.state.loginHost = profile.loginHost;
  p.state.zoneServiceHost = profile.zoneServiceHost;

  p.root->add(std::move(list));
  p.root->add(std::move(create));
  p.root->add(std::move(del));
  platform::cli::Command& resetCommand = p.root->add(std::move(reset));

  declareResetFlags(resetCommand, p);

  p.state.colorOn = platform::console::decideColor(env, console);
  return program;
}

int run(Program& program, const std::vector<std::string>& words,
        platform::console::Console& console) {
  return platform::cli::execute(*program.root, words, console);
}

}  // namespace kestrel::cmd
