// The routines behind the operation slots: the one place where start-up puts
// them in.
#pragma once

#include "cmd/operations.h"
#include "cmd/run_state.h"
#include "cmd/services.h"

namespace kestrel::cmd {

// Every slot set to the routine of its name over `services` and `state`,
// which outlive the slots: a slot reads the run state when it is called (the
// selected zone, the colour switch), not when it is made.
Operations operationRoutines(Services& services, const RunState& state);

}  // namespace kestrel::cmd
