#include "cmd/batch_command.h"

#include <utility>
#include <variant>

#include "cmd/batch_report.h"
#include "cmd/bearer_client.h"
#include "cmd/create_user.h"
#include "cmd/delete_user.h"
#include "cmd/finish.h"
#include "cmd/generated_password.h"
#include "cmd/reset_password.h"
#include "cmd/user_id.h"
#include "cmd/zone_admin_token.h"
#include "platform/process/interruption.h"
#include "platform/random/random_bytes.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

using Kind = ExchangeFailure::Kind;

std::string withoutLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// One line under way: its steps share the run's token, and what the last
// step met decides whether the line concerns every user.
class LineRun {
 public:
  explicit LineRun(const BatchTaskScope& scope) : scope_(scope) {}

  // One step with the run's token. A 401 means the token expired mid-run:
  // the step is repeated once with the renewed one. A renewal that fails, or
  // a second 401, concerns every user.
  template <class T, class Step>
  Checked<T> step(Step attempt) {
    const SharedZoneToken::Held held = scope_.token.current();
    Checked<T> done = attempt(zoneUaaClient(scope_.services, scope_.state, held.token));
    if (refused(done)) {
      auto renewed = scope_.token.renewedAfter(held);
      if (!renewed) {
        concernsAll_ = true;
        done = Checked<T>::failed({Kind::kStatus, 401, renewed.error().text()});
      } else {
        done = attempt(zoneUaaClient(scope_.services, scope_.state, *renewed));
        if (refused(done)) concernsAll_ = true;
      }
    }
    lastFailure_ = done.ok() ? std::nullopt : std::optional<Kind>(done.failure.kind);
    return done;
  }

  BatchOutcome changed(BatchResult result, std::optional<std::string> id, std::string text) const {
    BatchOutcome outcome;
    outcome.result = result;
    outcome.id = std::move(id);
    outcome.text = std::move(text);
    return outcome;
  }

  BatchOutcome passedOver(BatchResult result, const ExchangeFailure& failure) const {
    return changed(result, std::nullopt, withoutLineEnd(failure.message));
  }

  // The line failed. One whose exchange got no answer at all counts toward
  // the connection being lost for good (kUnansweredLinesInARow); any other
  // ending shows the server is there.
  BatchOutcome failed(const ExchangeFailure& failure, std::optional<std::string> id = {}) {
    BatchOutcome outcome =
        changed(BatchResult::kFailed, std::move(id), withoutLineEnd(failure.message));
    outcome.error = outcome.text;
    outcome.concernsAll = concernsAll_;
    if (lastFailure_ != Kind::kNoAnswer) {
      answered();
    } else if (scope_.unansweredInARow.fetch_add(1) + 1 >= kUnansweredLinesInARow) {
      outcome.concernsAll = true;
    }
    return outcome;
  }

  // The line got its answers, whatever they were.
  void answered() { scope_.unansweredInARow.store(0); }

  bool concernsAll() const { return concernsAll_; }

 private:
  template <class T>
  static bool refused(const Checked<T>& c) {
    return !c.ok() && c.failure.kind == Kind::kStatus && c.failure.status == 401;
  }

  const BatchTaskScope& scope_;
  bool concernsAll_ = false;
  std::optional<Kind> lastFailure_;
};

BatchOutcome createLine(const BatchTaskScope& scope, const BatchLine& line) {
  LineRun run(scope);
  const std::string password = line.password.value_or("");
  auto created = run.step<std::optional<std::string>>(
      [&](const BearerClient& uaa) { return postUser(uaa, line.userName, password); });
  if (!created.ok()) {
    if (scope.skipExisting && !run.concernsAll() && created.failure.kind == Kind::kStatus &&
        created.failure.status == 409) {
      run.answered();
      return run.passedOver(BatchResult::kExists, created.failure);
    }
    return run.failed(created.failure);
  }
  run.answered();
  return run.changed(BatchResult::kCreated, std::move(*created.value), createdLine(line.userName));
}

// Delete and reset: the user named is the user changed, found by the single
// command's rules, then `change` made to that id. Candidates from the
// chunk's lookup save the line its own; without them the line's lookup is
// the single command's, so that every failure reads as it does there.
template <class Change>
BatchOutcome changeLine(const BatchTaskScope& scope, const BatchLine& line, BatchResult result,
                        std::string text, Change change) {
  LineRun run(scope);
  const std::optional<records::userResponse> candidates =
      scope.lookup ? scope.lookup->candidatesFor(line) : std::nullopt;
  auto id = run.step<std::string>([&](const BearerClient& uaa) {
    return candidates ? userIdAmong(uaa, line.userName, *candidates)
                      : lookUpUserID(uaa, line.userName);
  });
  if (!id.ok()) {
    if (scope.skipMissing && id.failure.kind == Kind::kNotFound) {
      run.answered();
      return run.passedOver(BatchResult::kMissing, id.failure);
    }
    return run.failed(id.failure);
  }
  auto done =
      run.step<std::monostate>([&](const BearerClient& uaa) { return change(uaa, *id.value); });
  if (!done.ok()) return run.failed(done.failure, *id.value);
  run.answered();
  return run.changed(result, std::move(*id.value), std::move(text));
}

const char* headerLine(BatchCommand command) {
  switch (command) {
    case BatchCommand::kCreate:
      return "Create a Machine User\n";
    case BatchCommand::kDelete:
      return "Delete User\n";
    case BatchCommand::kReset:
      return "Reset User Password\n";
  }
  return "";
}

// The lines to run, or the run ends with every problem on standard error.
std::vector<BatchLine> checkedLines(Services& services, const RunState& state,
                                    const Operations& operations, BatchCommand command) {
  // The address check is create's: delete and reset name users that exist.
  const BatchRules rules{.command = command,
                         .generatePassword = state.generatePassword,
                         .validateEmail = command == BatchCommand::kCreate
                                              ? operations.validateEmail
                                              : std::function<bool(const std::string&)>()};
  BatchFile file = parseBatchFile(state.batchText, rules);
  // The file's passwords are secrets from here on, whatever is printed next.
  for (const BatchLine& line : file.users) {
    if (line.password) keepSecret(services, *line.password);
  }
  if (!file.problems.empty()) {
    std::string text;
    for (const BatchProblem& problem : file.problems) {
      text += "line " + std::to_string(problem.line) + ": " + problem.reason + "\n";
    }
    services.console->err(text);
    platform::process::endRun(1);
  }
  if (state.generatePassword) {
    // All made before the first request, so that a random source that fails
    // ends the run with nothing changed. Shown once each, with the line's
    // result, and so never given to the redactor.
    for (BatchLine& line : file.users) {
      auto made = generatePassword(platform::random::randomBytes);
      if (!made) {
        finish(*services.console, "Could not generate a password: " + made.error().text() + "\n");
      }
      line.password = std::move(*made);
    }
  }
  return std::move(file.users);
}

}  // namespace

void readBatchFileOrFinish(Services& services, RunState& state, Operations& operations) {
  auto text = readBatchFile(state.file);
  if (!text) {
    services.console->err(platform::text::visibleText(text.error().text()) + "\n");
    platform::process::endRun(1);
  }
  state.batchText = std::move(*text);
  if (state.file == "-") {
    operations.readZoneName = [&services]() -> std::string {
      finish(*services.console,
             "The zone's name cannot be asked for: standard input holds the users (--file -); "
             "give it with --zone\n");
    };
  }
}

BatchOutcome runBatchLine(const BatchTaskScope& scope, const BatchLine& line) {
  switch (scope.command) {
    case BatchCommand::kCreate:
      return createLine(scope, line);
    case BatchCommand::kDelete:
      return changeLine(
          scope, line, BatchResult::kDeleted, deletedLine(line.userName),
          [](const BearerClient& uaa, const std::string& id) { return deleteUserById(uaa, id); });
    case BatchCommand::kReset: {
      const std::string password = line.password.value_or("");
      return changeLine(scope, line, BatchResult::kReset, resetLine(line.userName),
                        [&password](const BearerClient& uaa, const std::string& id) {
                          return putNewPassword(uaa, id, password);
                        });
    }
  }
  return {};
}

void runBatchCmd(Services& services, const RunState& state, const Operations& operations,
                 BatchCommand command) {
  services.console->out(headerLine(command));
  const std::vector<BatchLine> lines = checkedLines(services, state, operations, command);
  const records::OrlanIdentityZone zone = state.selectedZone.value_or(records::OrlanIdentityZone{});
  SharedZoneToken token(selectedZoneToken(state, operations), [&services, &state, zone] {
    return fetchZoneToken(services, state, zone);
  });
  std::atomic<int> unansweredInARow = 0;
  // The chunk's lookup takes the token as it is; a refusal is left to the
  // lines' own lookups, which renew it.
  BatchLookup lookup(lines, [&services, &state, &token](const std::vector<std::string>& names) {
    return lookUpCandidates(zoneUaaClient(services, state, token.current().token), names);
  });
  const BatchTaskScope scope{.services = services,
                             .state = state,
                             .command = command,
                             .token = token,
                             .skipExisting = state.skipExisting,
                             .skipMissing = state.skipMissing,
                             .unansweredInARow = unansweredInARow,
                             .lookup = command == BatchCommand::kCreate ? nullptr : &lookup};
  const bool madePasswords = state.generatePassword;
  const BatchTask task = [&scope, madePasswords](const BatchLine& line,
                                                 platform::http::Cancellation&) {
    BatchOutcome outcome = runBatchLine(scope, line);
    const bool changed =
        outcome.result == BatchResult::kCreated || outcome.result == BatchResult::kReset;
    if (madePasswords && changed) outcome.password = line.password;
    return outcome;
  };
  Results& results = *services.results;
  const BatchReport report = [&results, command](const BatchLine& line,
                                                 const BatchOutcome& outcome) {
    reportBatchLine(results, command, line, outcome);
  };
  // From the first request on, Ctrl+C lets the lines under way finish and
  // reports the others as not attempted, instead of leaving some unknown.
  const platform::process::InterruptionWatch interruption;
  const BatchCounts counts =
      runBatch(lines, task, report, [&interruption] { return interruption.requested(); });
  reportBatchSummary(results, command, counts);
  platform::process::endRun(counts.failed == 0 && counts.notAttempted == 0 ? 0 : 1);
}

}  // namespace kestrel::cmd
