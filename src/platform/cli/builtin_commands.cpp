/*
 * Builds the help and completion commands and hangs them below a program's root. Their handlers
 * run later, on a Call: help resolves its words from the root again, while each shell command
 * carries its shell and program name with it.
 */
#include "platform/cli/builtin_commands.h"

#include "platform/cli/completion_scripts.h"
#include "platform/cli/help.h"
#include "platform/cli/resolve.h"
#include "platform/text/quote.h"

namespace kestrel::platform::cli {

namespace {

void showHelpTopic(Call& call) {
  Command& root = call.command.root();
  auto found = find(root, call.args);
  if (!found) {
    call.console.err("Unknown help topic " + text::quoteWords(call.args) + "\n");
    call.console.err(usageText(root));
    return;
  }
  // Declared on demand, before the text is made, for a command that has not been given the flag
  // yet; a second declaration does nothing.
  declareHelpFlag(*found->command);
  call.console.out(helpText(*found->command));
}

std::unique_ptr<Command> makeShellCommand(Shell shell, const std::string& program) {
  const std::string name(shellName(shell));
  auto command = makeCommand(name, "Generate the autocompletion script for " + name,
                             completionLoadingHelp(shell, program));
  command->refusesArgs = true;
  command->addSwitch("no-descriptions", 0, "disable completion descriptions");
  // Captured by value, because the handler outlives this function and its parameters.
  command->run = [shell, program](Call& call) {
    const Flag* noDescriptions = call.command.flag("no-descriptions");
    // Descriptions stay on unless the switch was declared and set, so the flag is negated for the
    // script.
    call.console.out(completionScript(shell, program, !(noDescriptions && noDescriptions->on)));
  };
  return command;
}

}  // namespace

void addHelpCommand(Command& root) {
  auto help = makeCommand("help [command]", "Help about any command",
                          "Help provides help for any command in the application.\n"
                          "Simply type " +
                              root.name() + " help [path to command] for full details.");
  help->isHelpCommand = true;
  // The command is complete before root takes ownership below; help is null after that move.
  help->run = showHelpTopic;
  root.add(std::move(help));
}

void addCompletionCommand(Command& root) {
  const std::string program = root.name();
  auto completion = makeCommand(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + program +
          " for the specified shell.\n"
          "See each sub-command's help for details on how to use the generated script.\n");
  for (Shell shell : {Shell::kBash, Shell::kFish, Shell::kPowerShell, Shell::kZsh}) {
    completion->add(makeShellCommand(shell, program));
  }
  // A shell's start-up file sources the script: the program's own hooks
  // above (a sign-in that prompts or prints) must not run for it.
  completion->persistentPreRun = [](Call&) {};
  root.add(std::move(completion));
}

void addBuiltinCommands(Command& root) {
  // Each is checked on its own, so a program that registers its own "help" still gets
  // "completion".
  if (!root.child("help")) addHelpCommand(root);
  if (!root.child("completion")) addCompletionCommand(root);
}

}  // namespace kestrel::platform::cli
