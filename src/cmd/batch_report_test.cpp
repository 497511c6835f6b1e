/*
 * Checks how batch outcomes become output, by running the report functions against a fake console
 * and comparing everything it captured on each stream. Hand-built outcomes stand in for a real
 * run, so no task, thread or server takes part. A table of cases covers single lines in text and
 * JSON, a second test covers several lines sharing one console, and a third covers the closing
 * summary. Results for lines are expected on standard output, failures included, while the summary
 * belongs on standard error alone.
 */
#include "cmd/batch_report.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_console.h"

namespace kestrel::cmd {
namespace {

using kestrel::testing::FakeConsole;

// Leaves `text` and `error` unset, so the wording expected for a success, an existing user or a
// missing one has to come from the command, the line and the result.
BatchOutcome outcome(BatchResult result, std::optional<std::string> id = std::nullopt,
                     std::optional<std::string> password = std::nullopt) {
  BatchOutcome o;
  o.result = result;
  o.id = std::move(id);
  o.password = std::move(password);
  return o;
}

// Puts the same words in `text` and `error`, so a case built with this cannot tell which of the
// two was printed. The cases where that matters build their outcome in a lambda instead.
BatchOutcome failure(BatchResult result, std::string why) {
  BatchOutcome o;
  o.result = result;
  o.text = why;
  o.error = why;
  return o;
}

// `out` and `err` hold the complete expected content of each stream, line ends included, so a
// stray extra line fails a case as surely as a missing one.
struct LineCase {
  const char* name;
  OutputFormat format;
  BatchCommand command;
  BatchLine line;
  BatchOutcome outcome;
  std::string out;
  std::string err;
};

TEST(BatchReportTest, RendersEachLineInTheRunsForm) {
  constexpr auto kText = OutputFormat::kText;
  constexpr auto kJson = OutputFormat::kJson;
  constexpr auto kCreate = BatchCommand::kCreate;
  constexpr auto kDelete = BatchCommand::kDelete;
  constexpr auto kReset = BatchCommand::kReset;
  const LineCase cases[] = {
      {"created",
       kText,
       kCreate,
       {3, "bot@example.org", "secret"},
       outcome(BatchResult::kCreated, "u-1"),
       "Created machine user bot@example.org\n",
       ""},
      {"created with a made password",
       kText,
       kCreate,
       {3, "bot@example.org", {}},
       outcome(BatchResult::kCreated, "u-1", "Made-Pw-1"),
       "Created machine user bot@example.org\nPassword: Made-Pw-1\n",
       ""},
      {"exists",
       kText,
       kCreate,
       {4, "bot@example.org", {}},
       outcome(BatchResult::kExists),
       "Machine user bot@example.org exists already\n",
       ""},
      {"deleted",
       kText,
       kDelete,
       {5, "bot@example.org", {}},
       outcome(BatchResult::kDeleted, "u-2"),
       "Deleted machine user bot@example.org\n",
       ""},
      {"missing on delete",
       kText,
       kDelete,
       {5, "bot@example.org", {}},
       outcome(BatchResult::kMissing),
       "No machine user bot@example.org; nothing to delete\n",
       ""},
      {"reset",
       kText,
       kReset,
       {6, "bot@example.org", "secret"},
       outcome(BatchResult::kReset, "u-3"),
       "Reset password for machine user bot@example.org\n",
       ""},
      {"reset with a made password",
       kText,
       kReset,
       {6, "bot@example.org", {}},
       outcome(BatchResult::kReset, "u-3", "Made-Pw-2"),
       "Reset password for machine user bot@example.org\nPassword: Made-Pw-2\n",
       ""},
      {"missing on reset",
       kText,
       kReset,
       {7, "bot@example.org", {}},
       outcome(BatchResult::kMissing),
       "No machine user bot@example.org; nothing to reset\n",
       ""},
      {"failed",
       kText,
       kCreate,
       {40, "bot@example.org", "secret"},
       failure(BatchResult::kFailed, "Could not create user. status code from UAA 500"),
       "line 40: Could not create user. status code from UAA 500\n",
       ""},
      {"failed with the error alone",
       kText,
       kDelete,
       {41, "bot@example.org", {}},
       [] {
         BatchOutcome o;
         o.result = BatchResult::kFailed;
         o.error = "No user found";
         return o;
       }(),
       "line 41: No user found\n",
       ""},
      {"not attempted",
       kText,
       kCreate,
       {9, "bot@example.org", {}},
       failure(BatchResult::kNotAttempted, "not attempted: interrupted"),
       "line 9: not attempted: interrupted\n",
       ""},
      {"a name that would act on the terminal",
       kText,
       kCreate,
       {2, "bot\x1b[2J@example.org", {}},
       outcome(BatchResult::kCreated),
       "Created machine user bot\\x1b[2J@example.org\n",
       ""},
      {"a failure that would act on the terminal",
       kText,
       kCreate,
       {2, "bot@example.org", {}},
       failure(BatchResult::kFailed, "Error \x1b]0;owned\x07"),
       "line 2: Error \\x1b]0;owned\\a\n",
       ""},
      {"json created",
       kJson,
       kCreate,
       {3, "bot@example.org", {}},
       outcome(BatchResult::kCreated, "u-1", "Made-Pw-1"),
       R"({"line":3,"userName":"bot@example.org","id":"u-1","result":"created","error":null,)"
       R"("password":"Made-Pw-1"})"
       "\n",
       ""},
      {"json never shows the file's password",
       kJson,
       kReset,
       {6, "bot@example.org", "secret"},
       outcome(BatchResult::kReset, "u-3"),
       R"({"line":6,"userName":"bot@example.org","id":"u-3","result":"reset","error":null,)"
       R"("password":null})"
       "\n",
       ""},
      {"json missing",
       kJson,
       kDelete,
       {5, "bot@example.org", {}},
       outcome(BatchResult::kMissing),
       R"({"line":5,"userName":"bot@example.org","id":null,"result":"missing","error":null,)"
       R"("password":null})"
       "\n",
       ""},
      {"json failed",
       kJson,
       kCreate,
       {40, "bot@example.org", "secret"},
       failure(BatchResult::kFailed, "Could not create user. status code from UAA 500"),
       R"({"line":40,"userName":"bot@example.org","id":null,"result":"failed",)"
       R"("error":"Could not create user. status code from UAA 500","password":null})"
       "\n",
       ""},
      {"json not attempted",
       kJson,
       kCreate,
       {9, "bot@example.org", {}},
       [] {
         // Makes the two strings differ: `text` keeps the "not attempted: " prefix and `error`
         // holds the bare reason. The JSON must carry the bare one, since its "result" member
         // already says the line was not attempted.
         BatchOutcome o = failure(BatchResult::kNotAttempted, "not attempted: interrupted");
         o.error = "interrupted";
         return o;
       }(),
       R"({"line":9,"userName":"bot@example.org","id":null,"result":"not attempted",)"
       R"("error":"interrupted","password":null})"
       "\n",
       ""},
      {"json name with a control character",
       kJson,
       kCreate,
       {2, "bot\x1b@example.org", {}},
       outcome(BatchResult::kCreated),
       R"({"line":2,"userName":"bot\u001b@example.org","id":null,"result":"created",)"
       R"("error":null,"password":null})"
       "\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console for each case, because the comparisons below cover all the text captured so
    // far.
    FakeConsole console;
    Results results(console);
    results.setFormat(c.format);
    reportBatchLine(results, c.command, c.line, c.outcome);
    EXPECT_EQ(console.outText(), c.out);
    EXPECT_EQ(console.errText(), c.err);
  }
}

TEST(BatchReportTest, ReportsOneLineAfterAnotherInFileOrder) {
  FakeConsole console;
  Results results(console);
  reportBatchLine(results, BatchCommand::kCreate, {1, "a@example.org", {}},
                  outcome(BatchResult::kCreated));
  reportBatchLine(results, BatchCommand::kCreate, {2, "b@example.org", {}},
                  failure(BatchResult::kFailed, "Could not create user. Error timeout"));
  reportBatchLine(results, BatchCommand::kCreate, {3, "c@example.org", {}},
                  outcome(BatchResult::kExists));
  EXPECT_EQ(console.outText(),
            "Created machine user a@example.org\n"
            "line 2: Could not create user. Error timeout\n"
            "Machine user c@example.org exists already\n");
}

TEST(BatchReportTest, SummarisesTheRunOnStandardErrorInTheCommandsWords) {
  struct Case {
    BatchCommand command;
    BatchCounts counts;
    std::string summary;
  };
  // Counters not named are zero, and designated initialisers must follow the order in which
  // `BatchCounts` declares them. In each case the results add up to `lines`, as 4 + 1 + 5 = 10 in
  // the second. Zero counts are still printed for the command's own words and for failures, but
  // "not attempted" appears only when it is above zero, and a single line reads "1 line".
  const Case cases[] = {
      {BatchCommand::kCreate,
       {.lines = 1000, .created = 998, .exists = 2},
       "1000 lines: 998 created, 2 exists, 0 failed"},
      {BatchCommand::kCreate,
       {.lines = 10, .created = 4, .failed = 1, .notAttempted = 5},
       "10 lines: 4 created, 0 exists, 1 failed, 5 not attempted"},
      {BatchCommand::kDelete,
       {.lines = 7, .deleted = 5, .missing = 1, .failed = 1},
       "7 lines: 5 deleted, 1 missing, 1 failed"},
      {BatchCommand::kReset,
       {.lines = 3, .reset = 1, .missing = 0, .notAttempted = 2},
       "3 lines: 1 reset, 0 missing, 0 failed, 2 not attempted"},
      {BatchCommand::kReset, {.lines = 1, .reset = 1}, "1 line: 1 reset, 0 missing, 0 failed"},
      {BatchCommand::kDelete, {}, "0 lines: 0 deleted, 0 missing, 0 failed"},
  };
  for (const auto& c : cases) {
    // The summary is the same plain sentence in both formats.
    for (const auto format : {OutputFormat::kText, OutputFormat::kJson}) {
      SCOPED_TRACE(c.summary);
      EXPECT_EQ(batchSummary(c.command, c.counts), c.summary);
      FakeConsole console;
      Results results(console);
      results.setFormat(format);
      reportBatchSummary(results, c.command, c.counts);
      // Standard output must stay empty even in JSON form, so that whatever parses it meets
      // nothing but one object per line.
      EXPECT_EQ(console.outText(), "");
      // `batchSummary` returns no line end; `reportBatchSummary` adds it.
      EXPECT_EQ(console.errText(), c.summary + "\n");
    }
  }
}

}  // namespace
}  // namespace kestrel::cmd
