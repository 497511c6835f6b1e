/*
 * Writes the outcome of each batch line, as text or as one JSON object, and the closing summary of
 * the run. reportBatchLine picks the form by the output format. In text form, failed and not
 * attempted lines go through results.lines() with their line number, while the other results go to
 * standard output; in JSON form every line goes to standard output.
 */
#include "cmd/batch_report.h"

#include <boost/json/object.hpp>

#include "platform/json/compact_writer.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

namespace json = platform::json;

// As every result of the tool: readable in a terminal, with nothing a
// terminal would act on left raw.
constexpr json::WriteRules kRules{.htmlSafe = false, .escapeMisleading = true};

// An absent value becomes a JSON null, so the key stays in the object.
boost::json::value textOrNull(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value();
}

// The failure as the line states it. The task's texts are the single
// command's messages, whose server parts were made visible and cut already;
// what is left to do is to keep anything else from acting on the terminal.
std::string failureText(const BatchOutcome& outcome) {
  // The text comes first here, and the error serves only when the text is empty. reportJson
  // prefers them the other way round.
  const std::string& why = outcome.text.empty() && outcome.error ? *outcome.error : outcome.text;
  return platform::text::visibleText(why, std::string::npos);
}

const char* nothingTo(BatchCommand command) {
  return command == BatchCommand::kDelete ? "delete" : "reset";
}

void reportText(Results& results, BatchCommand command, const BatchLine& line,
                const BatchOutcome& outcome) {
  const std::string name = platform::text::visibleText(line.userName);
  std::string text;
  switch (outcome.result) {
    case BatchResult::kCreated:
      text = "Created machine user " + name + "\n";
      break;
    case BatchResult::kDeleted:
      text = "Deleted machine user " + name + "\n";
      break;
    case BatchResult::kReset:
      text = "Reset password for machine user " + name + "\n";
      break;
    case BatchResult::kExists:
      text = "Machine user " + name + " exists already\n";
      break;
    case BatchResult::kMissing:
      text = "No machine user " + name + "; nothing to " + nothingTo(command) + "\n";
      break;
    case BatchResult::kFailed:
    case BatchResult::kNotAttempted:
      results.lines().out("line " + std::to_string(line.number) + ": " + failureText(outcome) +
                          "\n");
      // Returns early, so the password line below is reached only by results that were neither
      // failed nor left out.
      return;
  }
  if (outcome.password) text += "Password: " + *outcome.password + "\n";
  results.standardOutput().out(text);
}

void reportJson(Results& results, const BatchLine& line, const BatchOutcome& outcome) {
  const bool failed =
      outcome.result == BatchResult::kFailed || outcome.result == BatchResult::kNotAttempted;
  // Stays empty for the other results, which then report a null error even if the outcome carries
  // a text.
  std::optional<std::string> error;
  if (failed) error = outcome.error ? *outcome.error : outcome.text;
  boost::json::object o;
  // All six keys are set for every result, in this order, which the object keeps. A reader can
  // rely on each being there.
  o["line"] = line.number;
  o["userName"] = line.userName;
  o["id"] = textOrNull(outcome.id);
  o["result"] = batchResultName(outcome.result);
  o["error"] = textOrNull(error);
  o["password"] = textOrNull(outcome.password);
  // Object and newline are put together first and handed over in one call, one object to a line.
  std::string out;
  json::writeValue(out, o, kRules);
  out += '\n';
  results.standardOutput().out(out);
}

}  // namespace

void reportBatchLine(Results& results, BatchCommand command, const BatchLine& line,
                     const BatchOutcome& outcome) {
  if (results.format() == OutputFormat::kJson) {
    reportJson(results, line, outcome);
  } else {
    reportText(results, command, line, outcome);
  }
}

// Three creates with one user there already give "3 lines: 2 created, 1 exists, 0 failed". The
// failed count is shown even at 0, and it carries no trailing comma, so the part for lines not
// attempted brings its own and appears only when there are some.
std::string batchSummary(BatchCommand command, const BatchCounts& counts) {
  const auto part = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what; };
  std::string text = part(counts.lines, counts.lines == 1 ? "line: " : "lines: ");
  switch (command) {
    case BatchCommand::kCreate:
      text += part(counts.created, "created, ") + part(counts.exists, "exists, ");
      break;
    case BatchCommand::kDelete:
      text += part(counts.deleted, "deleted, ") + part(counts.missing, "missing, ");
      break;
    case BatchCommand::kReset:
      text += part(counts.reset, "reset, ") + part(counts.missing, "missing, ");
      break;
  }
  text += part(counts.failed, "failed");
  if (counts.notAttempted > 0) text += ", " + part(counts.notAttempted, "not attempted");
  return text;
}

void reportBatchSummary(Results& results, BatchCommand command, const BatchCounts& counts) {
  // Goes through err, apart from the results, so that JSON output holds nothing but the objects of
  // the lines.
  results.lines().err(batchSummary(command, counts) + "\n");
}

}  // namespace kestrel::cmd
