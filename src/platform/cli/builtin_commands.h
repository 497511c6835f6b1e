// The commands the parser adds below the root by itself: `help` and
// `completion` with one command per shell.
#pragma once

#include "platform/cli/command.h"

namespace kestrel::platform::cli {

// `help [command]`: the help of the command the words name, or "Unknown help
// topic" and the root's usage block on standard error.
void addHelpCommand(Command& root);

// `completion` and below it `bash`, `fish`, `powershell`, `zsh`, each
// printing its script (with --no-descriptions for bare candidates).
void addCompletionCommand(Command& root);

// Adds both after the commands already registered, unless already there.
void addBuiltinCommands(Command& root);

}  // namespace kestrel::platform::cli
