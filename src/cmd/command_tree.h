// kestrel's commands: their texts, flags and the hooks they call.
#pragma once

#include <memory>
#include <string>

#include "platform/cli/command.h"

namespace kestrel::cmd {

struct Program;

std::unique_ptr<platform::cli::Command> makeRootCommand(Program& program, std::string helpText);
std::unique_ptr<platform::cli::Command> makeListCommand(Program& program);
std::unique_ptr<platform::cli::Command> makeCreateCommand(Program& program);
std::unique_ptr<platform::cli::Command> makeDeleteCommand(Program& program);
std::unique_ptr<platform::cli::Command> makeResetCommand(Program& program);

// The flags fill the flag values of the program's RunState.
void declareCreateFlags(platform::cli::Command& create, Program& program);
void declareDeleteFlags(platform::cli::Command& del, Program& program);
void declareListFlags(platform::cli::Command& list, Program& program);
void declareResetFlags(platform::cli::Command& reset, Program& program);

}  // namespace kestrel::cmd
