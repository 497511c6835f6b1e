// Start-up: everything fixed before the command line is looked at, and the
// command tree that runs it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/command_handlers.h"
#include "cmd/operations.h"
#include "cmd/run_state.h"
#include "cmd/services.h"
#include "platform/cli/command.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/process/environment.h"

namespace kestrel::cmd {

// One run's values, operations, hooks and command tree. The tree's hooks read
// `state` and call `handlers` when they run, so both may be changed after
// start-up (tests do). Not movable: the tree refers to it.
struct Program {
  Services services;
  RunState state;
  Operations operations;
  CommandHandlers handlers;
  std::unique_ptr<platform::cli::Command> root;

  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
};

// Builds the program in the start-up order: root help text with the current
// year and the version; flags of create, delete and list; the environment
// profile; list, create, delete, reset registered in this order; flags of
// reset; then the colour switch.
std::unique_ptr<Program> startUp(const platform::clock::Clock& clock,
                                 const platform::process::Environment& env,
                                 platform::console::Console& console);

// Runs the words after the program name; 0 or 1 (see platform::cli::execute).
int run(Program& program, const std::vector<std::string>& words,
        platform::console::Console& console);

}  // namespace kestrel::cmd
