// kestrel's commands as one table. A row gives a subcommand's name, its help
// line, its flags with the run-state field each fills, whether its pre-run
// hook selects a zone, and its action; the command tree, and from it help,
// suggestions and completion, are made from the rows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/operations.h"
#include "cmd/run_state.h"
#include "cmd/services.h"
#include "cmd/sign_in.h"
#include "platform/cli/command.h"

namespace kestrel::cmd {

struct FlagRow {
  const char* name;
  char shorthand;
  const char* usage;
  // A text flag fills `value`, a switch `on`, while the command line is
  // parsed.
  std::string RunState::*value = nullptr;
  bool RunState::*on = nullptr;
  // The only values a text flag takes besides the empty one; none: any.
  std::vector<std::string> choices = {};
  // The long names of the flags of the row that may not be given with this
  // one.
  std::vector<const char*> excludes = {};
  // The long name of a flag of the row without which this one means nothing.
  const char* needs = nullptr;
};

// What the hooks and actions of the table hand on to the routines, each of
// which takes only the parts it uses.
struct CommandScope {
  Services& services;
  RunState& state;
  Operations& operations;
};

using Action = std::function<void(CommandScope&)>;

struct CommandRow {
  const char* name;
  const char* description;  // the command list's line and the command's help
  std::vector<FlagRow> flags = {};
  // The pre-run hook selects the zone named by the row's "zone" flag.
  bool selectsZone = false;
  // Whether the sign-in hook runs first; a command that only looks at the
  // cached token (status, logout) must not sign in to do so.
  bool signsIn = true;
  Action action;
};

// The subcommands. Their order is the order of "Did you mean" suggestions;
// help and completion sort by name.
std::vector<CommandRow> commandTable();

// The output form the command's --output asked for (text when it has none),
// chosen before its hooks print anything.
void useOutputFormat(CommandScope& scope);

// The hooks the tree calls before an action: sign-in before every command
// (told whether the command is the bare root, which alone may take the
// sign-in's answers from a pipe, and whether the command goes on to select a
// zone), then, for a row that selects a zone, the zone selection with the
// value of the row's zone flag.
struct TreeHooks {
  std::function<void(CommandScope&, SignInAnswers, bool selectsZone)> signIn;
  std::function<void(CommandScope&, const std::string& zone)> selectZone;
};

// The routines of those hooks: signIn and zoneInfoPreRun.
TreeHooks treeHooks();

// The root command "kestrel" (with the version, and the help text that
// `rootHelp` makes when it is shown) and one subcommand per row. The tree refers to `rows`, `hooks`
// and `scope`, which outlive it; hooks and actions are looked up when a command runs, so a test may
// replace them after the tree is made.
std::unique_ptr<platform::cli::Command> makeCommandTree(std::function<std::string()> rootHelp,
                                                        const std::vector<CommandRow>& rows,
                                                        const TreeHooks& hooks,
                                                        CommandScope& scope);

}  // namespace kestrel::cmd
