// Start-up: everything fixed before the command line is looked at, and the
// command tree that runs it. Only main and this file's own source know the
// whole program; every routine takes the parts it uses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/command_table.h"
#include "cmd/operations.h"
#include "cmd/run_state.h"
#include "cmd/services.h"
#include "platform/cli/command.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/process/process.h"

namespace kestrel::cmd {

// One run's services, values, operation slots, hooks, commands and tree. The
// tree reads `hooks` and the rows' actions when it runs, so tests may replace
// them (and any slot or service) after start-up. Not movable: the tree and
// `scope` refer to it.
struct Program {
  Services services;
  RunState state;
  Operations operations;
  CommandScope scope{services, state, operations};
  TreeHooks hooks;
  std::vector<CommandRow> commands;
  std::unique_ptr<platform::cli::Command> root;

  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
};

// The services (console, environment, clock, loggers, caches, the login
// service's key cache), the environment profile and the colour switch in the
// run state, the real routines in every operation slot, and the command tree
// with the root's help text carrying the clock's current year. `redactor`,
// when given, is the one `console` writes through; the run adds its secrets
// there.
std::unique_ptr<Program> startUp(const platform::clock::Clock& clock,
                                 const platform::process::Environment& env,
                                 platform::console::Console& console,
                                 std::shared_ptr<platform::text::Redactor> redactor = nullptr);

// Runs the words after the program name; 0 or 1 (see platform::cli::execute).
int run(Program& program, const std::vector<std::string>& words,
        platform::console::Console& console);

}  // namespace kestrel::cmd
