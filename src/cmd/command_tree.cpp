/*
 * Builds the root command and four subcommands that work on machine users, and declares the flags
 * of each in a separate step. The hooks and actions keep a plain pointer to the Program, so it
 * must outlive the commands made from it. Parsing fills the flag fields of program.state, the
 * pre-run hook then passes the command's zone field on, and the action calls its handler. Make a
 * command and declare its flags with the same Program, or the hook reads a field that parsing
 * never filled.
 */
#include "cmd/command_tree.h"

#include "build_settings.h"
#include "cmd/program.h"

namespace kestrel::cmd {

namespace cli = platform::cli;

namespace {

// A subcommand whose pre-run hook selects the zone named by `zone` (a flag
// value, read when the hook runs) and whose action is `action`.
std::unique_ptr<cli::Command> makeZoneCommand(Program& program, const char* name,
                                              const char* description, std::string RunState::*zone,
                                              std::function<void()> CommandHandlers::*action) {
  auto c = cli::makeCommand(name, description, description);
  Program* p = &program;
  // Captures which field to read, not its value, because the flag is still unparsed here. With
  // `list --zone alpha`, parsing puts "alpha" in listZone and this hook then passes it on.
  c->preRun = [p, zone](cli::Call&) { p->handlers.zoneInfoPreRun(p->state.*zone); };
  // The handler is looked up at the call, so one assigned after the command is made still takes
  // effect.
  c->run = [p, action](cli::Call&) { (p->handlers.*action)(); };
  return c;
}

}  // namespace

std::unique_ptr<cli::Command> makeRootCommand(Program& program, std::string helpText) {
  auto root = cli::makeCommand("kestrel", "Manage machine user accounts.", std::move(helpText));
  root->version = settings::kVersionText;
  Program* p = &program;
  // Sign-in is attached here alone; the subcommand makers set no such hook of their own.
  root->persistentPreRun = [p](cli::Call&) { p->handlers.signIn(); };
  root->run = [](cli::Call&) {};
  return root;
}

std::unique_ptr<cli::Command> makeListCommand(Program& program) {
  return makeZoneCommand(program, "list", "Lists all machine users in an identity zone.",
                         &RunState::listZone, &CommandHandlers::runListUsers);
}

std::unique_ptr<cli::Command> makeCreateCommand(Program& program) {
  return makeZoneCommand(program, "create", "Creates a machine user in an identity zone.",
                         &RunState::createZone, &CommandHandlers::runCreateUserCmd);
}

std::unique_ptr<cli::Command> makeDeleteCommand(Program& program) {
  return makeZoneCommand(program, "delete", "Deletes a machine user in an identity zone.",
                         &RunState::deleteZone, &CommandHandlers::runDeleteUser);
}

std::unique_ptr<cli::Command> makeResetCommand(Program& program) {
  return makeZoneCommand(program, "reset",
                         "Resets the password for a machine user in an identity zone.",
                         &RunState::resetZone, &CommandHandlers::runResetPwd);
}

// The flags write through pointers into program.state. createZone must stay the field that
// makeCreateCommand names, since that is the one its zone hook reads.
void declareCreateFlags(cli::Command& create, Program& program) {
  RunState& s = program.state;
  create.addTextFlag("zone", 'z', "Zone to create user in.", &s.createZone);
  create.addTextFlag("username", 'u', "Username/email of user to create.", &s.createUsername);
  create.addTextFlag("password", 'p', "Password of user to create.", &s.createPassword);
}

void declareDeleteFlags(cli::Command& del, Program& program) {
  RunState& s = program.state;
  del.addTextFlag("zone", 'z', "Zone to delete user from.", &s.deleteZone);
  del.addTextFlag("username", 'u', "Username/email of user to delete.", &s.deleteUsername);
}

void declareListFlags(cli::Command& list, Program& program) {
  list.addTextFlag("zone", 'z', "Zone to list users from.", &program.state.listZone);
}

void declareResetFlags(cli::Command& reset, Program& program) {
  RunState& s = program.state;
  reset.addTextFlag("zone", 'z', "Zone of user whose password will be reset.", &s.resetZone);
  reset.addTextFlag("username", 'u', "Username/email of user whose password will be reset.",
                    &s.resetUsername);
  reset.addTextFlag("password", 'p', "New password to set.", &s.resetPassword);
}

}  // namespace kestrel::cmd
