// The structured logger: a sink, a format, a threshold and an exit routine for
// fatal entries. One lock serialises formatting and writing, so entries from
// several threads never interleave.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "log/formatter.h"
#include "log/level.h"
#include "log/record.h"
#include "log/sink.h"
#include "log/timestamp.h"
#include "platform/clock/clock.h"

namespace kestrel::log {

using ExitRoutine = std::function<void(int status)>;

struct LoggerSettings {
  Sink out{};                                 // empty: discarded
  std::shared_ptr<const Formatter> format{};  // empty: TextFormatter
  Level threshold = Level::kInfo;
  ExitRoutine exit{};  // empty: ends the run (platform::process::endRun)
  std::shared_ptr<const platform::clock::Clock> clock{};  // empty: the system clock
  ZoneOffset zone{};                                      // empty: the local time zone
  // Where a failure to format or write an entry is reported; empty: nowhere.
  Sink failures{};
};

class Logger {
 public:
  explicit Logger(LoggerSettings settings);

  // Whether an entry at `level` passes the threshold.
  bool enabled(Level level) const { return level <= threshold_; }
  Timestamp now() const;
  // Formats and writes under the lock. A failure is reported to the failures
  // sink and goes no further.
  void write(const Record& record) const;
  // Runs the exit routine; the default one does not return.
  void exit(int status) const;

 private:
  Sink out_;
  std::shared_ptr<const Formatter> format_;
  Level threshold_;
  ExitRoutine exit_;
  std::shared_ptr<const platform::clock::Clock> clock_;
  ZoneOffset zone_;
  Sink failures_;
  mutable std::mutex lock_;
};

}  // namespace kestrel::log
