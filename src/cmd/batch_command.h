// The --file form of create, delete and reset: many machine users in one
// run, the file read before the sign-in, checked whole after the zone is
// selected and before anything is sent to the zone's server, then the users'
// requests several at once, each reported in the file's order.
#pragma once

#include <atomic>
#include <cstddef>

#include "cmd/batch_file.h"
#include "cmd/batch_lookup.h"
#include "cmd/batch_run.h"
#include "cmd/operations.h"
#include "cmd/run_state.h"
#include "cmd/services.h"
#include "cmd/shared_zone_token.h"

namespace kestrel::cmd {

// Lines in a row (as they end) whose exchanges got no answer at all before
// the connection to the zone's server counts as lost for good: the line
// that makes it so concerns every user, and the rest are not attempted. A
// lone dropped exchange fails its own line only.
inline constexpr int kUnansweredLinesInARow = 3;

// With --file: the file's bytes into state.batchText, before the sign-in
// asks or sends anything. A file that cannot be read ends the run with its
// reason on standard error, status 1. With `-f -` standard input holds the
// users, so the zone's name, when --zone does not give it, cannot be asked
// for: that question ends the run instead of reading.
void readBatchFileOrFinish(Services& services, RunState& state, Operations& operations);

// What a line's task needs besides the line: the run's services and zone,
// the shared token, and the flags' choices.
struct BatchTaskScope {
  Services& services;
  const RunState& state;
  BatchCommand command;
  SharedZoneToken& token;
  bool skipExisting = false;  // create: 409 is "exists"
  bool skipMissing = false;   // delete, reset: "User not found" is "missing"
  std::atomic<int>& unansweredInARow;
  // delete, reset: the users' candidates a chunk of lines at a time; without
  // it each line is looked up alone.
  BatchLookup* lookup = nullptr;
};

// One line: create (POST), delete (the id by the single command's rules,
// then DELETE) or reset (the id, then PUT), with the single command's
// messages. A 401 renews the token through `token` and repeats the request
// once; never ends the run.
BatchOutcome runBatchLine(const BatchTaskScope& scope, const BatchLine& line);

// The action of create, delete or reset with --file (see the top of this
// file). Ends the run: 0 when every line ended changed or passed over as a
// skip flag asked, else 1; the summary line on standard error.
[[noreturn]] void runBatchCmd(Services& services, const RunState& state,
                              const Operations& operations, BatchCommand command);

}  // namespace kestrel::cmd
