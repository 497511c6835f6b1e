/*
 * Takes a command line from words to an exit status. Completion requests are answered first; other
 * lines are resolved to a command, whose switches are declared before its flags are parsed. Help,
 * version and a missing action each end the run before the hooks, which therefore see only
 * well-formed calls.
 */
#include "platform/cli/execute.h"

#include "platform/cli/builtin_commands.h"
#include "platform/cli/completion_request.h"
#include "platform/cli/flag_parser.h"
#include "platform/cli/help.h"
#include "platform/cli/resolve.h"
#include "platform/text/quote.h"

namespace kestrel::platform::cli {

namespace {

constexpr int kOk = 0;
constexpr int kMalformed = 1;

// False for a flag that is not declared, and for "--help=false".
bool switchOn(const Command& command, std::string_view name) {
  const Flag* f = command.flag(name);
  return f && f->kind == FlagKind::kSwitch && f->on;
}

int failWithUsage(Command& command, const std::string& message, console::Console& console) {
  console.err("Error: " + message + "\n");
  console.err(usageText(command) + "\n");
  return kMalformed;
}

// Needs a command with an action; execute() has checked that. Only the nearest persistent hook
// runs: one on the command itself replaces its parent's.
void runHooksAndAction(Call& call) {
  for (Command* c = &call.command; c; c = c->parent()) {
    if (c->persistentPreRun) {
      c->persistentPreRun(call);
      break;
    }
  }
  if (call.command.preRun) call.command.preRun(call);
  call.command.run(call);
}

}  // namespace

int execute(Command& root, const std::vector<std::string>& words, console::Console& console) {
  addBuiltinCommands(root);
  if (!words.empty() && (words[0] == kCompletionRequest || words[0] == kCompletionRequestNoDesc)) {
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    console.out(completionAnswer(root, rest, words[0] == kCompletionRequest));
    return kOk;
  }

  auto found = find(root, words);
  if (!found) {
    console.err("Error: " + found.error().text() + "\n");
    console.err("Run '" + root.path() + " --help' for usage.\n");
    return kMalformed;
  }
  Command& command = *found->command;
  declareHelpFlag(command);
  declareVersionFlag(command);

  auto args = parseFlags(command, found->words);
  // Parsing comes before the help check, so "list -h --zone" fails for its missing value instead
  // of showing help.
  if (!args) return failWithUsage(command, args.error().text(), console);

  if (switchOn(command, "help")) {
    console.out(helpText(command));
    return kOk;
  }
  // Without a version text, a command's own switch named "version" is left to its action.
  if (!command.version.empty() && switchOn(command, "version")) {
    console.out(command.name() + " version " + command.version + "\n");
    return kOk;
  }
  if (!command.runnable()) {
    console.out(helpText(command));
    return kOk;
  }
  if (command.refusesArgs && !args->empty()) {
    return failWithUsage(
        command,
        "unknown command " + text::quote(args->front()) + " for " + text::quote(command.path()),
        console);
  }

  Call call{command, std::move(*args), console};
  runHooksAndAction(call);
  return kOk;
}

}  // namespace kestrel::platform::cli
