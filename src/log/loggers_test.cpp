/*
 * Checks what each level operation writes and how it ends, for both the service logger and the
 * silent one. The operations form one table whose rows go through run(), which turns a plain
 * return, a RunEnd or a PanicError into a pair that can be compared. Captured gives each test its
 * own loggers with a fixed clock and zone, so the time in a line is known in advance. The
 * remaining tests pin the exact bytes of one line, the renaming of clashing fields and the
 * skipping of messages below the threshold.
 */
#include "log/loggers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "log/panic_error.h"
#include "platform/json/compact_writer.h"
#include "platform/process/process.h"

namespace kestrel::log {
namespace {

using namespace std::chrono;

// The extra 250 ms must vanish from the written time, and the two-hour offset that Captured
// supplies turns 14:07:09 into 16:07:09+02:00 in the expected lines.
const platform::clock::TimePoint kNow = sys_days{year{2024} / 3 / 5} + 14h + 7min + 9s + 250ms;

// The sink captures this, so an instance must stay where it was made: the loggers of a copy would
// go on writing into the first object's lines. Members are built in declaration order, so lines
// exists before loggers can write to it and outlives them on destruction.
struct Captured {
  std::vector<std::string> lines;
  Loggers loggers = makeLoggers([this](std::string_view s) { lines.emplace_back(s); },
                                std::make_shared<platform::clock::ManualClock>(kNow),
                                [](platform::clock::TimePoint) { return seconds(2h); });
};

enum class Ending { kReturns, kRunEnd, kPanic };

struct OperationCase {
  const char* name;
  std::function<void(const ContextLogger&)> call;
  const char* level;  // written on serviceLogger, "" for nothing
  Ending ending;
  const char* message;
};

const OperationCase kOperations[] = {
    {"Debug", [](auto& l) { l.Debug("a", 1); }, "", Ending::kReturns, ""},
    {"Debugf", [](auto& l) { l.Debugf("%d", 1); }, "", Ending::kReturns, ""},
    {"Debugln", [](auto& l) { l.Debugln("a", 1); }, "", Ending::kReturns, ""},
    {"Info", [](auto& l) { l.Info("a", 1, 2); }, "info", Ending::kReturns, "a1 2"},
    {"Infof", [](auto& l) { l.Infof("n=%d", 7); }, "info", Ending::kReturns, "n=7"},
    {"Infoln", [](auto& l) { l.Infoln("a", 1); }, "info", Ending::kReturns, "a 1"},
    {"Print", [](auto& l) { l.Print("p"); }, "info", Ending::kReturns, "p"},
    {"Printf", [](auto& l) { l.Printf("%s!", "p"); }, "info", Ending::kReturns, "p!"},
    {"Println", [](auto& l) { l.Println("p", "q"); }, "info", Ending::kReturns, "p q"},
    {"Warn", [](auto& l) { l.Warn("w"); }, "warning", Ending::kReturns, "w"},
    {"Warnf", [](auto& l) { l.Warnf("%q", "w"); }, "warning", Ending::kReturns, "\"w\""},
    {"Warnln", [](auto& l) { l.Warnln("w"); }, "warning", Ending::kReturns, "w"},
    {"Error", [](auto& l) { l.Error("e"); }, "error", Ending::kReturns, "e"},
    {"Errorf", [](auto& l) { l.Errorf("Could not parse %s", "x"); }, "error", Ending::kReturns,
     "Could not parse x"},
    {"Errorln", [](auto& l) { l.Errorln("e", 2); }, "error", Ending::kReturns, "e 2"},
    {"Fatal", [](auto& l) { l.Fatal("f"); }, "fatal", Ending::kRunEnd, "f"},
    {"Fatalf", [](auto& l) { l.Fatalf("%s", "f"); }, "fatal", Ending::kRunEnd, "f"},
    {"Fatalln", [](auto& l) { l.Fatalln("f", 1); }, "fatal", Ending::kRunEnd, "f 1"},
    {"Panic", [](auto& l) { l.Panic("p", 1); }, "panic", Ending::kPanic, "p1"},
    {"Panicf", [](auto& l) { l.Panicf("%d", 1); }, "panic", Ending::kPanic, "1"},
    {"Panicln", [](auto& l) { l.Panicln("p", 1); }, "panic", Ending::kPanic, "p 1"},
};

// Runs one operation and tells how it ended, with the status or the panic's message.
std::pair<Ending, std::string> run(const OperationCase& op, const ContextLogger& logger) {
  try {
    op.call(logger);
    return {Ending::kReturns, ""};
  } catch (const platform::process::RunEnd& end) {
    return {Ending::kRunEnd, std::to_string(end.status)};
  } catch (const PanicError& panic) {
    return {Ending::kPanic, panic.entry().message};
  }
}

// Mirrors the second half of run()'s pair: a fatal row expects exit status 1 as text, a panic row
// the bare message.
std::string expectedDetail(const OperationCase& op) {
  switch (op.ending) {
    case Ending::kRunEnd:
      return "1";
    case Ending::kPanic:
      return op.message;
    case Ending::kReturns:
      break;
  }
  return "";
}

class OperationTest : public testing::TestWithParam<OperationCase> {};

TEST_P(OperationTest, ServiceLoggerWritesFromInfoUpAndEndsAsTheLevelSays) {
  const auto& op = GetParam();
  Captured c;
  const auto [ending, detail] = run(op, c.loggers.serviceLogger);
  EXPECT_EQ(ending, op.ending);
  EXPECT_EQ(detail, expectedDetail(op));
  // An empty level marks a row that must write nothing; leaving here keeps the checks below from
  // indexing an empty vector.
  if (*op.level == '\0') {
    EXPECT_TRUE(c.lines.empty());
    return;
  }
  ASSERT_EQ(c.lines.size(), 1u);
  const auto json = boost::json::parse(c.lines[0]).as_object();
  EXPECT_EQ(json.at("level"), op.level);
  EXPECT_EQ(json.at("message"), op.message);
  EXPECT_EQ(json.at("timestamp"), "2024-03-05T16:07:09+02:00");
  EXPECT_EQ(c.lines[0].back(), '\n');
}

TEST_P(OperationTest, SilentLoggerWritesNothingYetEndsAsTheLevelSays) {
  const auto& op = GetParam();
  Captured c;
  const auto [ending, detail] = run(op, c.loggers.silentLogger);
  EXPECT_EQ(ending, op.ending);
  EXPECT_EQ(detail, expectedDetail(op));  // a panic carries its entry, written or not
  EXPECT_TRUE(c.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(AllOperations, OperationTest, testing::ValuesIn(kOperations),
                         [](const auto& info) { return info.param.name; });

// The function name's spelling depends on the compiler, so its quoting and escaping are computed
// here instead of being written out in the expected line.
std::string jsonText(std::string_view text) {
  std::string out;
  platform::json::writeString(out, text, {.htmlSafe = false});
  return out;
}

TEST(ServiceLoggerTest, WritesTheExactJSONLine) {
  Captured c;
  // The log call must stay on the line right after this one, since its line number is part of the
  // expected text.
  const int line = __LINE__ + 1;
  c.loggers.serviceLogger.WithField("user", "ann")->Info("Failed to parse <the> JWT & token");
  // Taken inside the same test body, so it names the same function as the log call, however the
  // compiler spells it.
  const std::string function = SourceLocation::current().function_name();
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], "{\"file\":\"loggers_test.cpp:" + std::to_string(line) +
                            "\",\"function\":" + jsonText(function) +
                            ",\"level\":\"info\",\"message\":\"Failed to parse \\u003cthe\\u003e "
                            "JWT \\u0026 token\",\"timestamp\":\"2024-03-05T16:07:09+02:00\","
                            "\"user\":\"ann\"}\n");
}

TEST(ServiceLoggerTest, ClashingFieldsAreWrittenBesideTheStandardMembers) {
  Captured c;
  // Keys clash even when case or surrounding spaces differ: " timestamp " comes out as
  // fields.timestamp and LEVEL as fields.level, while the standard members keep their own values.
  c.loggers.serviceLogger.WithField("Message", "mine")
      ->WithField(" timestamp ", 1)
      ->WithField("LEVEL", false)
      ->Info("theirs");
  ASSERT_EQ(c.lines.size(), 1u);
  const auto json = boost::json::parse(c.lines[0]).as_object();
  EXPECT_EQ(json.at("message"), "theirs");
  EXPECT_EQ(json.at("fields.message"), "mine");
  EXPECT_EQ(json.at("timestamp"), "2024-03-05T16:07:09+02:00");
  EXPECT_EQ(json.at("fields.timestamp"), 1);
  EXPECT_EQ(json.at("level"), "info");
  EXPECT_EQ(json.at("fields.level"), false);
}

TEST(ServiceLoggerTest, FormatsNoMessageBelowTheThreshold) {
  // Counts through a pointer, so that reads made on a copy of the error still reach the test's
  // counter.
  struct CountingError {
    int* reads;
    std::string text() const {
      ++*reads;
      return "counted";
    }
  };
  int reads = 0;
  Captured c;
  c.loggers.serviceLogger.Debugf("%v", CountingError{&reads});
  c.loggers.serviceLogger.Debug(CountingError{&reads});
  EXPECT_EQ(reads, 0);
  c.loggers.serviceLogger.Infof("%v", CountingError{&reads});
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace kestrel::log
