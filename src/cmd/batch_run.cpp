#include "cmd/batch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

// How long the reporting thread waits for an outcome before it asks again
// whether the run was told to stop: short enough that an interruption is
// honoured at once to a person, long enough to cost nothing.
constexpr std::chrono::milliseconds kStopPoll{50};

// How far the workers may run ahead of the line being reported, in lines
// per worker. Outcomes wait in a ring of this many slots, so a run of
// 100,000 users holds a few dozen at most, while one slow line does not
// idle the other workers at once.
constexpr std::size_t kAheadPerWorker = 4;

constexpr char kInterrupted[] = "interrupted";

BatchOutcome notAttempted(const std::string& why) {
  BatchOutcome outcome;
  outcome.result = BatchResult::kNotAttempted;
  outcome.text = "not attempted: " + why;
  outcome.error = why;
  return outcome;
}

BatchOutcome failed(std::string why, bool concernsAll) {
  BatchOutcome outcome;
  outcome.result = BatchResult::kFailed;
  outcome.text = why;
  outcome.error = std::move(why);
  outcome.concernsAll = concernsAll;
  return outcome;
}

// Nothing a task throws may leave its thread: it becomes the line's failure.
// A task that ends the run (a routine of the single commands that could not
// go on) stopped for a reason that holds for every user as well.
BatchOutcome runOne(const BatchTask& task, const BatchLine& line,
                    platform::http::Cancellation& cancellation) {
  try {
    return task(line, cancellation);
  } catch (const platform::process::RunEnd& end) {
    return failed("the run could not go on (status " + std::to_string(end.status) + ")", true);
  } catch (const std::exception& e) {
    return failed(std::string("unexpected failure: ") + e.what(), false);
  } catch (...) {
    return failed("unexpected failure", false);
  }
}

// Why the lines not started are not attempted: the failure's own words.
std::string stopReason(const BatchOutcome& outcome) {
  if (outcome.error && !outcome.error->empty()) return *outcome.error;
  if (!outcome.text.empty()) return outcome.text;
  return "a failure that concerns every user";
}

void count(BatchCounts& counts, BatchResult result) {
  ++counts.lines;
  switch (result) {
    case BatchResult::kCreated:
      ++counts.created;
      break;
    case BatchResult::kExists:
      ++counts.exists;
      break;
    case BatchResult::kDeleted:
      ++counts.deleted;
      break;
    case BatchResult::kReset:
      ++counts.reset;
      break;
    case BatchResult::kMissing:
      ++counts.missing;
      break;
    case BatchResult::kFailed:
      ++counts.failed;
      break;
    case BatchResult::kNotAttempted:
      ++counts.notAttempted;
      break;
  }
}

// What the workers and the reporting thread share, all under `lock`.
class Run {
 public:
  Run(const std::vector<BatchLine>& lines, const BatchTask& task,
      const BatchStopRequested& stopRequested, std::size_t window)
      : lines_(lines), task_(task), stopRequested_(stopRequested), slots_(window) {}

  // A worker: takes the next line while the window has room and the run goes
  // on, runs it, and leaves its outcome in the line's slot.
  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(lock_);
        roomForWork_.wait(lock, [&] {
          return stopped_ || next_ >= lines_.size() || next_ < reported_ + slots_.size();
        });
        if (stopped_ || next_ >= lines_.size()) return;
        if (askedToStop()) {
          stopLocked(kInterrupted);
          return;
        }
        index = next_++;
      }
      BatchOutcome outcome = runOne(task_, lines_[index], cancellation_);
      std::lock_guard lock(lock_);
      if (outcome.concernsAll) stopLocked(stopReason(outcome));
      slots_[index % slots_.size()] = std::move(outcome);
      if (index == reported_) outcomeReady_.notify_one();
    }
  }

  // The reporting thread: the outcome of line `index`, the next in the
  // file's order, once it is known. A line no worker took, once the run
  // stopped, is not attempted.
  BatchOutcome take(std::size_t index) {
    std::unique_lock lock(lock_);
    for (;;) {
      auto& slot = slots_[index % slots_.size()];
      if (slot) {
        BatchOutcome outcome = std::move(*slot);
        slot.reset();
        return outcome;
      }
      if (stopped_ && index >= next_) return notAttempted(reason_);
      if (!stopped_ && askedToStop()) {
        stopLocked(kInterrupted);
        continue;
      }
      outcomeReady_.wait_for(lock, kStopPoll);
    }
  }

  // Line `index` was reported: its slot may take a line further on.
  void reported(std::size_t index) {
    std::lock_guard lock(lock_);
    reported_ = index + 1;
    roomForWork_.notify_all();
  }

  // The run ends at once (the report could not be written): no line starts,
  // exchanges under way are cancelled.
  void abandon() {
    {
      std::lock_guard lock(lock_);
      stopLocked(kInterrupted);
    }
    cancellation_.cancel();
  }

  // For a run without workers: the next line, when the run goes on.
  std::optional<std::size_t> claim() {
    std::lock_guard lock(lock_);
    if (stopped_ || next_ >= lines_.size()) return std::nullopt;
    if (askedToStop()) {
      stopLocked(kInterrupted);
      return std::nullopt;
    }
    return next_++;
  }
  void put(std::size_t index, BatchOutcome outcome) {
    std::lock_guard lock(lock_);
    if (outcome.concernsAll) stopLocked(stopReason(outcome));
    slots_[index % slots_.size()] = std::move(outcome);
  }
  platform::http::Cancellation& cancellation() { return cancellation_; }

 private:
  bool askedToStop() const { return stopRequested_ && stopRequested_(); }

  void stopLocked(const std::string& reason) {
    if (stopped_) return;
    stopped_ = true;
    reason_ = reason;
    roomForWork_.notify_all();
    outcomeReady_.notify_all();
  }

  const std::vector<BatchLine>& lines_;
  const BatchTask& task_;
  const BatchStopRequested& stopRequested_;
  platform::http::Cancellation cancellation_;

  std::mutex lock_;
  std::condition_variable roomForWork_;
  std::condition_variable outcomeReady_;
  std::vector<std::optional<BatchOutcome>> slots_;
  std::size_t next_ = 0;      // the first line no worker took
  std::size_t reported_ = 0;  // the first line not yet reported
  bool stopped_ = false;
  std::string reason_;
};

// The workers, joined on every way out, the report's exceptions included.
class Workers {
 public:
  explicit Workers(Run& run) : run_(run), unwinding_(std::uncaught_exceptions()) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    if (std::uncaught_exceptions() > unwinding_) run_.abandon();
    for (auto& thread : threads_) thread.join();
  }

  // As many as the system gives, up to `wanted`.
  void start(int wanted) {
    for (int i = 0; i < wanted; ++i) {
      try {
        threads_.emplace_back([this] { run_.work(); });
      } catch (const std::exception&) {
        break;
      }
    }
  }
  std::size_t count() const { return threads_.size(); }

 private:
  Run& run_;
  const int unwinding_;  // exceptions under way when the run began
  std::vector<std::thread> threads_;
};

}  // namespace

const char* batchResultName(BatchResult result) {
  switch (result) {
    case BatchResult::kCreated:
      return "created";
    case BatchResult::kExists:
      return "exists";
    case BatchResult::kDeleted:
      return "deleted";
    case BatchResult::kReset:
      return "reset";
    case BatchResult::kMissing:
      return "missing";
    case BatchResult::kFailed:
      return "failed";
    case BatchResult::kNotAttempted:
      return "not attempted";
  }
  return "failed";
}

BatchCounts runBatch(const std::vector<BatchLine>& lines, const BatchTask& task,
                     const BatchReport& report, const BatchStopRequested& stopRequested,
                     int inFlight) {
  const int workers = std::max(inFlight, 1);
  Run run(lines, task, stopRequested, static_cast<std::size_t>(workers) * kAheadPerWorker);
  BatchCounts counts;
  Workers threads(run);
  // One line at a time needs no thread of its own; neither does a run whose
  // threads the system refuses.
  if (workers > 1) threads.start(workers);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (threads.count() == 0) {
      if (const auto line = run.claim()) {
        run.put(*line, runOne(task, lines[*line], run.cancellation()));
      }
    }
    const BatchOutcome outcome = run.take(index);
    count(counts, outcome.result);
    report(lines[index], outcome);
    run.reported(index);
  }
  return counts;
}

}  // namespace kestrel::cmd
