/*
 * Describes the tool's commands as rows of data and builds the command tree from them. Parsed
 * flags are written straight into the run state through member pointers; the hooks and actions
 * then read them from there. For a command that signs in, control passes from the root's hook
 * (output format, then sign-in) to the command's zone hook, if it has one, and on to its action.
 * The tree refers to the rows, hooks and scope without copying them, so all three must outlive it.
 */
#include "cmd/command_table.h"

#include <algorithm>

#include "build_settings.h"
#include "cmd/batch_command.h"
#include "cmd/connections_ahead.h"
#include "cmd/create_user.h"
#include "cmd/delete_user.h"
#include "cmd/generated_password.h"
#include "cmd/list_users.h"
#include "cmd/reset_password.h"
#include "cmd/sign_in.h"
#include "cmd/sign_in_status.h"
#include "cmd/sign_out.h"
#include "cmd/zone_directory.h"
#include "cmd/zones_command.h"

namespace kestrel::cmd {

namespace cli = platform::cli;

namespace {

// Every command that offers this flag binds it to the same field, so useOutputFormat need not know
// which command runs.
FlagRow outputFlag() {
  return {.name = "output",
          .shorthand = 'o',
          .usage = "Output format: text or json (the result alone on standard output).",
          .value = &RunState::output,
          .choices = {kOutputText, kOutputJson}};
}

FlagRow generatePasswordFlag(const char* usage) {
  return {.name = "generate-password",
          .shorthand = 0,
          .usage = usage,
          .on = &RunState::generatePassword,
          .excludes = {"password"}};
}

// Excludes the username and password flags but not generate-password, so this table lets a file be
// combined with generated passwords on create and reset.
FlagRow fileFlag(const char* usage) {
  return {.name = "file",
          .shorthand = 'f',
          .usage = usage,
          .value = &RunState::file,
          .excludes = {"username", "password"}};
}

// `on` is the switch's field: skipExisting for create, skipMissing for both delete and reset. The
// flag needs "file" because it only has a meaning for a run of many users.
FlagRow skipFlag(const char* name, const char* usage, bool RunState::*on) {
  return {.name = name, .shorthand = 0, .usage = usage, .on = on, .needs = "file"};
}

}  // namespace

// One row a command, in the order they join the tree. The actions capture nothing and reach the
// run through the scope they are given, so the table can be made before any flag is parsed.
std::vector<CommandRow> commandTable() {
  return {
      {.name = "list",
       .description = "Lists all machine users in an identity zone.",
       .flags = {{"zone", 'z', "Zone to list users from.", &RunState::listZone}, outputFlag()},
       .selectsZone = true,
       .action = [](CommandScope& s) { runListUsers(s.services, s.state, s.operations); }},
      {.name = "create",
       .description = "Creates a machine user in an identity zone.",
       .flags = {{"zone", 'z', "Zone to create user in.", &RunState::createZone},
                 {"username", 'u', "Username/email of user to create.", &RunState::createUsername},
                 {"password", 'p', "Password of user to create.", &RunState::createPassword},
                 generatePasswordFlag("Generate the user's password and show it once."),
                 fileFlag("Create the users of a file, one a line (\"-\": standard input)."),
                 skipFlag("skip-existing", "With --file: a user that exists already is no failure.",
                          &RunState::skipExisting),
                 outputFlag()},
       .selectsZone = true,
       .action =
           [](CommandScope& s) {
             // "-" is a non-empty name too, so users read from standard input also take this
             // branch.
             if (!s.state.file.empty()) {
               runBatchCmd(s.services, s.state, s.operations, BatchCommand::kCreate);
             }
             // Is given create's own password field and comes before the create routine, which
             // works from the run state.
             useGeneratedPassword(s.services, s.state, s.state.createPassword);
             runCreateUserCmd(*s.services.console, s.state, s.operations);
           }},
      {.name = "delete",
       .description = "Deletes a machine user in an identity zone.",
       .flags = {{"zone", 'z', "Zone to delete user from.", &RunState::deleteZone},
                 {"username", 'u', "Username/email of user to delete.", &RunState::deleteUsername},
                 fileFlag("Delete the users of a file, one a line (\"-\": standard input)."),
                 skipFlag("skip-missing", "With --file: a user that does not exist is no failure.",
                          &RunState::skipMissing),
                 outputFlag()},
       .selectsZone = true,
       .action =
           [](CommandScope& s) {
             if (!s.state.file.empty()) {
               runBatchCmd(s.services, s.state, s.operations, BatchCommand::kDelete);
             }
             runDeleteUser(*s.services.console, s.state, s.operations);
           }},
      {.name = "reset",
       .description = "Resets the password for a machine user in an identity zone.",
       .flags = {{"zone", 'z', "Zone of user whose password will be reset.", &RunState::resetZone},
                 {"username", 'u', "Username/email of user whose password will be reset.",
                  &RunState::resetUsername},
                 {"password", 'p', "New password to set.", &RunState::resetPassword},
                 generatePasswordFlag("Generate the new password and show it once."),
                 fileFlag("Reset the passwords of the users of a file, one a line (\"-\": "
                          "standard input)."),
                 skipFlag("skip-missing", "With --file: a user that does not exist is no failure.",
                          &RunState::skipMissing),
                 outputFlag()},
       .selectsZone = true,
       .action =
           [](CommandScope& s) {
             if (!s.state.file.empty()) {
               runBatchCmd(s.services, s.state, s.operations, BatchCommand::kReset);
             }
             // The same step as in create, but on the reset command's field: passing
             // createPassword here would leave the new password out of resetPassword.
             useGeneratedPassword(s.services, s.state, s.state.resetPassword);
             runResetPwd(*s.services.console, s.state, s.operations);
           }},
      {.name = "zones",
       .description = "Lists the identity zones you administer.",
       .flags = {outputFlag()},
       .action = [](CommandScope& s) { runListZones(s.services, s.state); }},
      {.name = "status",
       .description = "Shows who is signed in, until when, and where machine users may be created.",
       .flags = {outputFlag()},
       .signsIn = false,
       .action = [](CommandScope& s) { runSignInStatus(s.services, s.state); }},
      {.name = "logout",
       .description = "Signs out: removes the cached user credentials.",
       .signsIn = false,
       .action = [](CommandScope& s) { runSignOut(s.services); }},
  };
}

// Has to be called from a hook, not while the tree is built: state.output holds the user's choice
// only once the flags are parsed.
void useOutputFormat(CommandScope& scope) {
  scope.services.results->setFormat(outputFormat(scope.state.output));
}

// The hooks of a real run. makeCommandTree takes them as an argument, so the same tree can be
// built over other hooks.
TreeHooks treeHooks() {
  return {
      .signIn =
          [](CommandScope& s, SignInAnswers answers, bool selectsZone) {
            // Passwords given by flag are known from the command line on.
            keepSecret(s.services, s.state.createPassword);
            keepSecret(s.services, s.state.resetPassword);
            // The file first: one that cannot be read fails before any
            // question or request.
            if (!s.state.file.empty()) readBatchFileOrFinish(s.services, s.state, s.operations);
            // Comes before signIn so that the connections are opened ahead of it; selectsZone
            // tells whether a zone hook will follow.
            openSignInConnectionsAhead(s.services, s.state, selectsZone);
            signIn(s.services, s.state, answers);
          },
      .selectZone =
          [](CommandScope& s, const std::string& zone) {
            zoneInfoPreRun(*s.services.console, s.state, s.operations, zone);
          },
  };
}

namespace {

// Turns one row into a command. The flags are bound to addresses inside scope.state, so the state
// must stay where it is for as long as the command is used.
std::unique_ptr<cli::Command> makeSubcommand(const CommandRow& row, const TreeHooks& hooks,
                                             CommandScope& scope) {
  auto command = cli::makeCommand(row.name, row.description, row.description);
  for (const FlagRow& flag : row.flags) {
    // A row with `on` becomes a switch over a bool, any other a text flag over a string. A row
    // must therefore set one of the two: with neither, a null member pointer would be applied to
    // the state.
    cli::Flag& made =
        flag.on ? command->addSwitch(flag.name, flag.shorthand, flag.usage, &(scope.state.*flag.on))
                : command->addTextFlag(flag.name, flag.shorthand, flag.usage,
                                       &(scope.state.*flag.value));
    // `made` refers to the flag the command holds, so these limits take effect on it directly.
    made.choices = flag.choices;
    made.excludes.assign(flag.excludes.begin(), flag.excludes.end());
    if (flag.needs) made.needs = flag.needs;
  }
  // The root's hook also sets the output format, so the hook that replaces it must do that itself,
  // or "status" would ignore its output flag.
  if (!row.signsIn) {
    // In place of the root's hook, which signs in.
    command->persistentPreRun = [&scope](cli::Call&) { useOutputFormat(scope); };
  }
  if (row.selectsZone) {
    // Each command keeps its zone in a field of its own, listZone for list and createZone for
    // create; the flag named "zone" tells which one to read.
    const auto zoneFlag = std::find_if(row.flags.begin(), row.flags.end(), [](const FlagRow& f) {
      return std::string(f.name) == "zone";
    });
    // A row that selects a zone without a zone flag asks for the zone's name.
    std::string RunState::*zone = zoneFlag == row.flags.end() ? nullptr : zoneFlag->value;
    // Captures which field to read, not its value, because the flag has not been parsed yet when
    // the tree is built.
    command->preRun = [&hooks, &scope, zone](cli::Call&) {
      hooks.selectZone(scope, zone ? scope.state.*zone : std::string());
    };
  }
  // Holds a reference to the row itself, so the vector of rows must not be a temporary, grow or be
  // reordered while the tree is in use.
  command->run = [&row, &scope](cli::Call&) { row.action(scope); };
  return command;
}

}  // namespace

std::unique_ptr<cli::Command> makeCommandTree(std::function<std::string()> rootHelp,
                                              const std::vector<CommandRow>& rows,
                                              const TreeHooks& hooks, CommandScope& scope) {
  auto root = cli::makeCommand("kestrel", "Manage machine user accounts.");
  // Kept as a function: no help text is made while the tree is built.
  root->makeLongDescription = std::move(rootHelp);
  root->version = settings::kVersionText;
  root->persistentPreRun = [&hooks, &scope](cli::Call& call) {
    // Only the root has no parent, so this is true when no subcommand was named. Sign-in may then
    // take its answers from any input, but under a subcommand only from a terminal.
    const bool bareRoot = call.command.parent() == nullptr;
    // The rows that select a zone are the commands given a pre-run hook
    // (makeSubcommand); the root, help and completion have none.
    const bool selectsZone = static_cast<bool>(call.command.preRun);
    // Comes before sign-in, which may end the run, so the format is already settled by then.
    useOutputFormat(scope);
    hooks.signIn(scope, bareRoot ? SignInAnswers::kAnyInput : SignInAnswers::kTerminalOnly,
                 selectsZone);
  };
  // The root has no action of its own: a bare "kestrel" does its work in the hook above, which
  // signs in.
  root->run = [](cli::Call&) {};
  for (const CommandRow& row : rows) root->add(makeSubcommand(row, hooks, scope));
  return root;
}

}  // namespace kestrel::cmd
