/*
 * Checks the context logger from the outside: loggers are derived, messages written, and the JSON
 * lines that come out are parsed and compared. A capturing fixture joins a real logger, entry and
 * JSON formatter to a vector of strings, so the tests cover the whole path from call to line. The
 * derivation rules run as a table of cases, while the call-site fields and writing from several
 * threads have tests of their own.
 */
#include "log/context_logger_impl.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>

#include "log/json_formatter.h"

namespace kestrel::log {
namespace {

// Counts as ErrorLike through text() alone, as it does not derive from std::exception; the
// std::runtime_error case below covers what().
struct FakeError {
  std::string message;
  const std::string& text() const { return message; }
};

// A logger at trace level whose entries land in `lines` as JSON.
struct Capture {
  // Declared before the logger, whose sink appends to it. The sink takes no lock of its own,
  // because Logger::write calls it while holding the logger's lock.
  std::vector<std::string> lines;
  // The sink keeps this object's address, so a Capture must stay where it was built: a copy's
  // logger would still append to the first one's lines.
  contextLogger logger{std::make_shared<const Entry>(std::make_shared<const Logger>(LoggerSettings{
      .out = [this](std::string_view s) { lines.emplace_back(s); },
      .format = std::make_shared<const JSONFormatter>(),
      .threshold = Level::kTrace,
  }))};

  // The data fields of the only entry written, without the standard members.
  boost::json::object dataOfOnlyEntry() const {
    EXPECT_EQ(lines.size(), 1u);
    // EXPECT_EQ records a failure but carries on, so this return keeps lines[0] from being read
    // when nothing was written.
    if (lines.size() != 1) return {};
    auto json = boost::json::parse(lines[0]).as_object();
    // The time changes with each run, and the file and function depend on the call site, so they
    // are dropped to let the cases compare the data fields alone.
    for (const char* standard : {"time", "level", "msg", "file", "function"}) json.erase(standard);
    return json;
  }
};

// The derived loggers come back as the base type; the reference cast throws std::bad_cast if one
// is not a contextLogger.
const Entry& entryOf(const ContextLogger& logger) {
  return dynamic_cast<const contextLogger&>(logger).entry();
}

struct DeriveCase {
  const char* name;
  std::function<std::shared_ptr<const ContextLogger>(const ContextLogger&)> derive;
  bool sameEntry;        // the receiver returned unchanged
  const char* wantData;  // data fields of an entry written through the result
};

class DeriveTest : public testing::TestWithParam<DeriveCase> {};

TEST_P(DeriveTest, AddsFieldsToANewEntryOnly) {
  const auto& c = GetParam();
  Capture capture;
  const auto& base = capture.logger;
  const auto derived = c.derive(base);
  // Compares addresses, not contents: a logger returned for an empty key or absent error must
  // share the receiver's entry, while any added field must have made a new one.
  EXPECT_EQ(&entryOf(*derived) == &base.entry(), c.sameEntry);
  EXPECT_TRUE(base.entry().data().empty());  // the receiver never changes
  derived->Info("m");
  EXPECT_EQ(capture.dataOfOnlyEntry(), boost::json::parse(c.wantData).as_object());
}

// Cleaning lower-cases and trims only the ends, so " A B " becomes "a b". It also makes keys meet:
// "K" turns into "k", and its value 2 replaces the earlier 1 instead of adding a second field.
INSTANTIATE_TEST_SUITE_P(
    FieldRules, DeriveTest,
    testing::Values(
        DeriveCase{"KeyLowerCasedAndTrimmed", [](auto& l) { return l.WithField(" User ", "ann"); },
                   false, R"({"user":"ann"})"},
        DeriveCase{"KeyOfWhiteSpaceOnly", [](auto& l) { return l.WithField("   ", "ann"); }, true,
                   "{}"},
        DeriveCase{"EmptyKey", [](auto& l) { return l.WithField("", 1); }, true, "{}"},
        DeriveCase{"TabsAndNewlinesTrimmed", [](auto& l) { return l.WithField("\tKey\n", 1); },
                   false, R"({"key":1})"},
        DeriveCase{"InnerSpaceKept", [](auto& l) { return l.WithField(" A B ", true); }, false,
                   R"({"a b":true})"},
        DeriveCase{"ValueKeptAsGiven",
                   [](auto& l) {
                     // Boost.JSON reads a list of pairs that start with a string as an object, so
                     // this is {"x":[1,2]}; the inner list starts with a number and becomes an
                     // array.
                     return l.WithField("n", boost::json::value{{"x", {1, 2}}});
                   },
                   false, R"({"n":{"x":[1,2]}})"},
        DeriveCase{"ErrorValueAsText",
                   [](auto& l) { return l.WithField("cause", FakeError{"boom"}); }, false,
                   R"({"cause":"boom"})"},
        DeriveCase{"LaterValueReplaces",
                   [](auto& l) { return l.WithField("k", 1)->WithField("K", 2); }, false,
                   R"({"k":2})"},
        DeriveCase{"NoError", [](auto& l) { return l.WithError(std::nullopt); }, true, "{}"},
        DeriveCase{"AbsentError", [](auto& l) { return l.WithError(std::optional<FakeError>()); },
                   true, "{}"},
        DeriveCase{"ErrorText", [](auto& l) { return l.WithError(FakeError{"bad <sig>"}); }, false,
                   R"({"error":"bad <sig>"})"},
        DeriveCase{"PresentOptionalError",
                   [](auto& l) { return l.WithError(std::optional<FakeError>(FakeError{""})); },
                   false, R"({"error":""})"},
        DeriveCase{"ExceptionAsError",
                   [](auto& l) { return l.WithError(std::runtime_error("failed")); }, false,
                   R"({"error":"failed"})"},
        DeriveCase{"FieldsAccumulate",
                   [](auto& l) { return l.WithError(FakeError{"e"})->WithField("a", 1); }, false,
                   R"({"a":1,"error":"e"})"}),
    [](const auto& info) { return info.param.name; });

TEST(CallerFieldsTest, EachOperationNamesTheLineAndFunctionOfItsCall) {
  Capture capture;
  const auto& log = capture.logger;
  // The four calls must stay on consecutive lines directly below this one, with nothing put
  // between them: entry i is expected at first + i, so if first is 40, the entries name 40 to 43.
  const unsigned first = __LINE__ + 1;
  log.Info("plain");
  log.Infof("%s", "formatted");
  log.Infoln("line");
  log.WithField("k", 1)->Warn("derived");
  // Taken in the same function as the calls, so it is the name that each entry must carry.
  const std::string function = SourceLocation::current().function_name();
  ASSERT_EQ(capture.lines.size(), 4u);
  for (unsigned i = 0; i < 4; ++i) {
    const auto json = boost::json::parse(capture.lines[i]).as_object();
    EXPECT_EQ(json.at("file").as_string(),
              "context_logger_impl_test.cpp:" + std::to_string(first + i));
    EXPECT_EQ(json.at("function").as_string(), function);
  }
}

TEST(ConcurrencyTest, EntriesFromSeveralThreadsStayWhole) {
  Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; capture is shared, so all threads write
    // through one Logger and its lock.
    threads.emplace_back([&capture, t] {
      const auto log = capture.logger.WithField("thread", t);
      for (int i = 0; i < 200; ++i) log->Infof("entry %d", i);
    });
  }
  // The lines are read below without the lock, so every writer must have finished first.
  for (auto& th : threads) th.join();
  // 4 threads with 200 entries each make 800 lines; a lost entry shows up here, a mixed one in the
  // parse below.
  ASSERT_EQ(capture.lines.size(), 800u);
  for (const auto& line : capture.lines) {
    // With an error code the parser reports a broken line instead of throwing, so the loop goes on
    // to the others.
    boost::system::error_code error;
    boost::json::parse(line, error);
    EXPECT_FALSE(error) << line;
  }
}

}  // namespace
}  // namespace kestrel::log
