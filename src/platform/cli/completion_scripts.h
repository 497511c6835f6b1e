// Shell completion scripts. Each script asks the program itself for the
// candidates (see completion_request.h) and hands them to the shell's own
// completion machinery.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform::cli {

enum class Shell { kBash, kFish, kPowerShell, kZsh };

std::string_view shellName(Shell shell);

// The script for `program` (the root command's name, as typed in the shell).
// Without descriptions the script asks for the bare candidates.
std::string completionScript(Shell shell, const std::string& program, bool descriptions);

// The long description of the shell's command below `completion`: how to
// load the script in that shell.
std::string completionLoadingHelp(Shell shell, const std::string& program);

}  // namespace kestrel::platform::cli
