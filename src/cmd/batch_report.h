// The report of a `--file` run: one result per line of the file, as text or
// as JSON Lines, and one summary of the whole run on standard error.
#pragma once

#include <string>

#include "cmd/batch_file.h"
#include "cmd/batch_run.h"
#include "cmd/results.h"

namespace kestrel::cmd {

// One line's outcome, rendered in the run's form.
// Text: a change as the single command states it on standard output
// ("Created machine user <name>", then "Password: <it>" when the run made
// it), a user passed over in a plain line there ("Machine user <name>
// exists already", "No machine user <name>; nothing to delete"), a failure
// or a line not attempted as "line <n>: <why>" on results.lines(), where the
// single command prints its failures. JSON: one object a line on standard
// output, {"line", "userName", "id", "result", "error", "password"}, every
// member present and null where there is none; the password only when the
// run made it.
void reportBatchLine(Results& results, BatchCommand command, const BatchLine& line,
                     const BatchOutcome& outcome);

// "<n> lines: <a> created, <b> exists, <c> failed", in the command's words
// ("deleted, missing" for delete, "reset, missing" for reset), with
// ", <d> not attempted" when some were; without a line end.
std::string batchSummary(BatchCommand command, const BatchCounts& counts);

// The summary on standard error, in either form.
void reportBatchSummary(Results& results, BatchCommand command, const BatchCounts& counts);

}  // namespace kestrel::cmd
