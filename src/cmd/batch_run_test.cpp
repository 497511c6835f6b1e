#include "cmd/batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

// A generous bound on waiting for the workers to reach a state the test sets
// up; it only keeps a broken runner from hanging the suite.
constexpr std::chrono::seconds kPatience{30};

std::vector<BatchLine> numberedLines(std::size_t count) {
  std::vector<BatchLine> lines;
  for (std::size_t i = 1; i <= count; ++i) lines.push_back({i, "u" + std::to_string(i), {}});
  return lines;
}

BatchOutcome created() {
  BatchOutcome outcome;
  outcome.result = BatchResult::kCreated;
  return outcome;
}

// The fake task: each line starts, then waits until the test releases it
// (lines not held run through), and ends with the outcome set for it. It
// records the order in which lines start and end and are reported, and how
// far a line that starts is ahead of the last one reported.
class Gates {
 public:
  explicit Gates(std::set<std::size_t> held = {}) : held_(std::move(held)) {}

  void setOutcome(std::size_t line, std::function<BatchOutcome()> make) {
    const std::lock_guard guard(lock_);
    outcomes_[line] = std::move(make);
  }

  BatchTask task() {
    return [this](const BatchLine& line, platform::http::Cancellation&) {
      std::function<BatchOutcome()> make;
      {
        std::unique_lock lock(lock_);
        started_.push_back(line.number);
        threads_.insert(std::this_thread::get_id());
        maxLead_ = std::max(maxLead_, line.number - reported_.size());
        changed_.notify_all();
        changed_.wait(lock, [&] { return all_ || !held_.contains(line.number); });
        if (outcomes_.contains(line.number)) make = outcomes_[line.number];
      }
      BatchOutcome outcome = make ? make() : created();
      const std::lock_guard guard(lock_);
      finished_.push_back(line.number);
      changed_.notify_all();
      return outcome;
    };
  }

  BatchReport report() {
    return [this](const BatchLine& line, const BatchOutcome& outcome) {
      const std::lock_guard guard(lock_);
      reported_.push_back(line.number);
      outcomes_seen_.push_back(outcome);
      changed_.notify_all();
    };
  }

  void release(std::size_t line) {
    const std::lock_guard guard(lock_);
    held_.erase(line);
    changed_.notify_all();
  }
  void releaseAll() {
    const std::lock_guard guard(lock_);
    all_ = true;
    changed_.notify_all();
  }

  bool waitStarted(std::size_t count) {
    return waitFor([&] { return started_.size() >= count; });
  }
  bool waitFinished(std::size_t line) {
    return waitFor(
        [&] { return std::find(finished_.begin(), finished_.end(), line) != finished_.end(); });
  }
  bool waitReported(std::size_t count) {
    return waitFor([&] { return reported_.size() >= count; });
  }

  std::vector<std::size_t> started() { return locked(started_); }
  std::vector<std::size_t> finished() { return locked(finished_); }
  std::vector<std::size_t> reported() { return locked(reported_); }
  std::vector<BatchOutcome> outcomes() { return locked(outcomes_seen_); }
  std::set<std::thread::id> threads() { return locked(threads_); }
  std::size_t maxLead() { return locked(maxLead_); }

 private:
  template <typename T>
  T locked(const T& value) {
    const std::lock_guard guard(lock_);
    return value;
  }
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kPatience, done);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::size_t> held_;
  bool all_ = false;
  std::map<std::size_t, std::function<BatchOutcome()>> outcomes_;
  std::vector<std::size_t> started_, finished_, reported_;
  std::vector<BatchOutcome> outcomes_seen_;
  std::set<std::thread::id> threads_;
  std::size_t maxLead_ = 0;
};

// runBatch on a thread of its own, so that the test can steer the lines; the
// lines are all released before it is joined, whatever the test found.
class Background {
 public:
  Background(Gates& gates, const std::vector<BatchLine>& lines, BatchStopRequested stop,
             int inFlight)
      : gates_(gates), stop_(std::move(stop)), thread_([&, inFlight] {
          counts_ = runBatch(lines, gates.task(), gates.report(), stop_, inFlight);
        }) {}
  ~Background() { join(); }
  BatchCounts join() {
    gates_.releaseAll();
    if (thread_.joinable()) thread_.join();
    return counts_;
  }

 private:
  Gates& gates_;
  BatchStopRequested stop_;
  BatchCounts counts_;
  std::thread thread_;
};

std::vector<std::size_t> range(std::size_t first, std::size_t last) {
  std::vector<std::size_t> numbers;
  for (std::size_t i = first; i <= last; ++i) numbers.push_back(i);
  return numbers;
}

TEST(BatchRunTest, ReportsInFileOrderWhenLinesEndInReverse) {
  struct Case {
    int inFlight;
    std::size_t lines;
  };
  for (const Case c : {Case{8, 8}, Case{8, 20}, Case{3, 9}, Case{2, 5}}) {
    SCOPED_TRACE(c.inFlight);
    const auto lines = numberedLines(c.lines);
    const auto first = static_cast<std::size_t>(c.inFlight);
    const auto held = range(1, first);
    Gates gates(std::set<std::size_t>(held.begin(), held.end()));
    Background run(gates, lines, {}, c.inFlight);
    ASSERT_TRUE(gates.waitStarted(first));
    // Every line of the first round but the first one ends: nothing may be
    // reported while the first line is unknown.
    for (std::size_t line = first; line >= 2; --line) {
      gates.release(line);
      ASSERT_TRUE(gates.waitFinished(line));
    }
    EXPECT_TRUE(gates.reported().empty());
    // The first line ends: it and the ones after it are reported at once.
    gates.release(1);
    ASSERT_TRUE(gates.waitReported(first));
    const BatchCounts counts = run.join();
    EXPECT_EQ(gates.reported(), range(1, c.lines));
    // The lines after the first round run on meanwhile; the first round
    // itself ended in reverse.
    std::vector<std::size_t> firstRound;
    for (const std::size_t line : gates.finished()) {
      if (line <= first) firstRound.push_back(line);
    }
    std::vector<std::size_t> reversed = range(1, first);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(firstRound, reversed);
    EXPECT_EQ(counts.lines, c.lines);
    EXPECT_EQ(counts.created, c.lines);
  }
}

TEST(BatchRunTest, NeverRunsFurtherAheadThanItsWindow) {
  for (const int inFlight : {1, 2, 8}) {
    SCOPED_TRACE(inFlight);
    const std::size_t window = static_cast<std::size_t>(inFlight) * 4;
    const auto lines = numberedLines(window * 5);
    // The first line is slow: the others run on until the window is full.
    Gates gates({1});
    Background run(gates, lines, {}, inFlight);
    if (inFlight > 1) {
      ASSERT_TRUE(gates.waitStarted(window));
      ASSERT_TRUE(gates.waitFinished(window));
      EXPECT_EQ(gates.started().size(), window);
    }
    gates.release(1);
    const BatchCounts counts = run.join();
    EXPECT_EQ(counts.created, lines.size());
    EXPECT_EQ(gates.reported(), range(1, lines.size()));
    EXPECT_LE(gates.maxLead(), window);
  }
}

TEST(BatchRunTest, StopsStartingLinesAfterAFailureOrAStop) {
  BatchOutcome lost;
  lost.result = BatchResult::kFailed;
  lost.text = "Could not create user. status code from UAA 401";
  lost.error = lost.text;
  lost.concernsAll = true;
  struct Case {
    const char* name;
    bool failureConcernsAll;  // else the run is told to stop
    std::string reason;
  };
  const Case cases[] = {
      {"failure", true, "Could not create user. status code from UAA 401"},
      {"stop", false, "interrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = numberedLines(20);
    // Four workers: lines 1-4 run through, 5-8 are held, so that when the
    // run stops exactly lines 1-8 have started.
    Gates gates({5, 6, 7, 8});
    std::atomic<bool> stop{false};
    if (c.failureConcernsAll) gates.setOutcome(5, [&] { return lost; });
    Background run(
        gates, lines, [&] { return stop.load(); }, 4);
    ASSERT_TRUE(gates.waitStarted(8));
    if (c.failureConcernsAll) {
      gates.release(5);
      // Reported, hence stored with its stop: the held lines may end now.
      ASSERT_TRUE(gates.waitReported(5));
    } else {
      stop = true;
    }
    const BatchCounts counts = run.join();
    auto started = gates.started();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, range(1, 8));
    EXPECT_EQ(gates.reported(), range(1, 20));
    const auto outcomes = gates.outcomes();
    for (std::size_t i = 0; i < 8; ++i) {
      const bool failed = c.failureConcernsAll && i == 4;
      EXPECT_EQ(outcomes[i].result, failed ? BatchResult::kFailed : BatchResult::kCreated) << i;
    }
    for (std::size_t i = 8; i < 20; ++i) {
      EXPECT_EQ(outcomes[i].result, BatchResult::kNotAttempted) << i;
      EXPECT_EQ(outcomes[i].text, "not attempted: " + c.reason) << i;
      EXPECT_EQ(outcomes[i].error, c.reason) << i;
    }
    EXPECT_EQ(counts.lines, 20u);
    EXPECT_EQ(counts.notAttempted, 12u);
    EXPECT_EQ(counts.failed, c.failureConcernsAll ? 1u : 0u);
    EXPECT_EQ(counts.created, c.failureConcernsAll ? 7u : 8u);
  }
}

TEST(BatchRunTest, AThrowingTaskFailsItsLineAlone) {
  struct Case {
    const char* name;
    std::function<BatchOutcome()> task;
    BatchResult result;
    std::string error;
    std::size_t notAttempted;
  };
  const Case cases[] = {
      {"standard exception", []() -> BatchOutcome { throw std::runtime_error("no memory"); },
       BatchResult::kFailed, "unexpected failure: no memory", 0},
      {"anything else", []() -> BatchOutcome { throw 7; }, BatchResult::kFailed,
       "unexpected failure", 0},
      // A routine that ended the run could not go on for any user.
      {"run ended", []() -> BatchOutcome { platform::process::endRun(1); }, BatchResult::kFailed,
       "the run could not go on (status 1)", 4},
  };
  for (const auto& c : cases) {
    for (const int inFlight : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(inFlight));
      Gates gates;
      gates.setOutcome(3, c.task);
      const auto lines = numberedLines(c.notAttempted > 0 ? 3 + c.notAttempted : 7);
      // One in flight: after line 3 nothing has started, whatever the task.
      const BatchCounts counts =
          runBatch(lines, gates.task(), gates.report(), {}, c.notAttempted > 0 ? 1 : inFlight);
      const auto outcomes = gates.outcomes();
      ASSERT_EQ(outcomes.size(), lines.size());
      EXPECT_EQ(outcomes[2].result, c.result);
      EXPECT_EQ(outcomes[2].error, c.error);
      EXPECT_EQ(counts.failed, 1u);
      EXPECT_EQ(counts.notAttempted, c.notAttempted);
      EXPECT_EQ(counts.created, lines.size() - 1 - c.notAttempted);
      EXPECT_EQ(gates.reported(), range(1, lines.size()));
    }
  }
}

TEST(BatchRunTest, OneInFlightRunsOnTheCallersThreadAndStopsBetweenLines) {
  Gates gates;
  int asked = 0;
  std::size_t reportedBeforeStop = 0;
  const auto lines = numberedLines(6);
  // The stop comes once line 3 is reported.
  const BatchReport report = [&, inner = gates.report()](const BatchLine& line,
                                                         const BatchOutcome& outcome) {
    inner(line, outcome);
    if (line.number == 3) reportedBeforeStop = line.number;
  };
  const BatchCounts counts = runBatch(
      lines, gates.task(), report,
      [&] {
        ++asked;
        return reportedBeforeStop == 3;
      },
      1);
  EXPECT_EQ(gates.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(gates.started(), range(1, 3));
  EXPECT_EQ(gates.reported(), range(1, 6));
  EXPECT_EQ(counts.created, 3u);
  EXPECT_EQ(counts.notAttempted, 3u);
  EXPECT_GT(asked, 0);
}

TEST(BatchRunTest, CountsEveryResult) {
  const BatchResult results[] = {
      BatchResult::kCreated, BatchResult::kExists, BatchResult::kDeleted, BatchResult::kReset,
      BatchResult::kMissing, BatchResult::kFailed, BatchResult::kExists};
  Gates gates;
  const auto lines = numberedLines(std::size(results));
  for (std::size_t i = 0; i < std::size(results); ++i) {
    gates.setOutcome(i + 1, [r = results[i]] {
      BatchOutcome outcome;
      outcome.result = r;
      return outcome;
    });
  }
  const BatchCounts counts = runBatch(lines, gates.task(), gates.report(), {}, 3);
  EXPECT_EQ(counts.lines, 7u);
  EXPECT_EQ(counts.created, 1u);
  EXPECT_EQ(counts.exists, 2u);
  EXPECT_EQ(counts.deleted, 1u);
  EXPECT_EQ(counts.reset, 1u);
  EXPECT_EQ(counts.missing, 1u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.notAttempted, 0u);
}

TEST(BatchRunTest, AReportThatEndsTheRunCancelsAndJoinsTheLinesUnderWay) {
  std::atomic<int> cancelledSeen{0};
  std::atomic<int> waiting{0};
  const auto lines = numberedLines(50);
  const BatchTask task = [&](const BatchLine& line, platform::http::Cancellation& cancellation) {
    // The first line ends once others are under way; they wait for the
    // cancellation, as an exchange would.
    if (line.number == 1) {
      while (waiting.load() < 2) std::this_thread::yield();
    } else {
      ++waiting;
      while (!cancellation.cancelled()) std::this_thread::yield();
    }
    if (cancellation.cancelled()) ++cancelledSeen;
    return created();
  };
  const BatchReport report = [](const BatchLine&, const BatchOutcome&) {
    platform::process::endRun(1);
  };
  EXPECT_THROW(runBatch(lines, task, report, {}, 4), platform::process::RunEnd);
  EXPECT_GT(cancelledSeen.load(), 0);
}

TEST(BatchRunTest, NamesEveryResult) {
  const std::pair<BatchResult, std::string> names[] = {
      {BatchResult::kCreated, "created"},           {BatchResult::kExists, "exists"},
      {BatchResult::kDeleted, "deleted"},           {BatchResult::kReset, "reset"},
      {BatchResult::kMissing, "missing"},           {BatchResult::kFailed, "failed"},
      {BatchResult::kNotAttempted, "not attempted"}};
  for (const auto& [result, name] : names) EXPECT_EQ(batchResultName(result), name);
}

TEST(BatchRunTest, AnEmptyBatchReportsNothing) {
  Gates gates;
  const BatchCounts counts = runBatch({}, gates.task(), gates.report(), {}, 8);
  EXPECT_EQ(counts.lines, 0u);
  EXPECT_TRUE(gates.reported().empty());
}

}  // namespace
}  // namespace kestrel::cmd
