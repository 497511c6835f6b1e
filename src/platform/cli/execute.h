// Running one command line against a command tree.
#pragma once

#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/console/console.h"

namespace kestrel::platform::cli {

// Runs the words after the program name:
//  1. adds the built-in `help` and `completion` commands below the root;
//     a first word __complete or __completeNoDesc is answered from the tree
//     alone (completion_request.h), without flags or hooks;
//  2. resolves the command; a root left with a command word fails with
//     "unknown command" and suggestions;
//  3. declares --help (and --version where there is a version text) on the
//     resolved command and parses its flags; a flag error fails with the
//     command's usage block;
//  4. --help shows the help, --version the version line, a command without
//     action its help;
//  5. a command refusing plain words fails on the first one;
//  6. runs the first persistent pre-run hook from the command upwards, its
//     pre-run hook and its action.
// Gives 0, or 1 for a malformed command line (messages on standard error).
// A hook or action that ends the run does so by throwing
// platform::process::RunEnd, which is not caught here.
int execute(Command& root, const std::vector<std::string>& words, console::Console& console);

}  // namespace kestrel::platform::cli
