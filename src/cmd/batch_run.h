// Running a batch's users several at a time while reporting them strictly in
// the file's order: each outcome is reported as soon as it and every one
// before it are known, and a batch that stops (a failure concerning every
// user, or an interruption) still reports every line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmd/batch_file.h"
#include "platform/http/cancellation.h"

namespace kestrel::cmd {

// How a line ended, as the JSON Lines "result" names it.
enum class BatchResult { kCreated, kExists, kDeleted, kReset, kMissing, kFailed, kNotAttempted };

// "created", "exists", "deleted", "reset", "missing", "failed", "not attempted".
const char* batchResultName(BatchResult result);

struct BatchOutcome {
  BatchResult result = BatchResult::kNotAttempted;
  std::optional<std::string> id;        // the user's id, when known
  std::string text;                     // the single command's line, without its line end
  std::optional<std::string> error;     // the failure's text, when the line failed
  std::optional<std::string> password;  // a password the run made for this line
  // The failure concerns every user (the token, the zone's server lost for
  // good): no further line is started.
  bool concernsAll = false;
};

// Runs one line; called on up to `inFlight` threads at once. It must not end
// the run: every failure is an outcome. Exchanges it makes should obey
// `cancellation` (cancelled only when the run itself must end at once).
using BatchTask =
    std::function<BatchOutcome(const BatchLine& line, platform::http::Cancellation& cancellation)>;

// Called on the caller's thread, once per line, in the file's order.
using BatchReport = std::function<void(const BatchLine& line, const BatchOutcome& outcome)>;

struct BatchCounts {
  std::size_t lines = 0;
  std::size_t created = 0, exists = 0, deleted = 0, reset = 0, missing = 0, failed = 0,
              notAttempted = 0;
};

// Asked between lines: true once the run was told to stop (SIGINT, SIGTERM,
// Ctrl+C); the lines under way finish, no other starts. Asked on the run's
// threads as well as the caller's, often: it must be cheap and thread-safe
// (an atomic flag's read).
using BatchStopRequested = std::function<bool()>;

inline constexpr int kBatchInFlight = 8;

// Lines are started in the file's order, at most `inFlight` at once and at
// most 4 x `inFlight` ahead of the line being reported, so that a long batch
// holds a few outcomes only. Once the run stops, every line not started is
// reported kNotAttempted, its error the reason ("interrupted", or the
// failure's own text) and its text "not attempted: " and the reason. A task
// that throws fails its line; one that ends the run (RunEnd) fails its line
// as a failure concerning every user. When `report` throws, the exchanges
// under way are cancelled and their threads joined before the exception
// goes on. With `inFlight` 1, or when no thread can be started, the lines
// run on the caller's thread.
BatchCounts runBatch(const std::vector<BatchLine>& lines, const BatchTask& task,
                     const BatchReport& report, const BatchStopRequested& stopRequested,
                     int inFlight = kBatchInFlight);

}  // namespace kestrel::cmd
