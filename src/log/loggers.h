// The two loggers the program makes at start-up, once, before any command runs:
//   silentLogger   output discarded, text format, threshold panic; a fatal
//                  entry is not written and the run ends with status 1;
//   serviceLogger  one JSON object per line to standard error, keys renamed
//                  "time"→"timestamp", "msg"→"message", threshold info; a
//                  fatal entry is written, then the run ends with status 1.
// Both start without fields. They never change once made.
#pragma once

#include <memory>

#include "log/context_logger_impl.h"
#include "log/sink.h"
#include "log/timestamp.h"
#include "platform/clock/clock.h"

namespace kestrel::log {

struct Loggers {
  contextLogger silentLogger;
  contextLogger serviceLogger;
};

// `standardError` receives serviceLogger's lines and its write failures. The
// clock and zone are there for tests; production takes the defaults.
Loggers makeLoggers(Sink standardError,
                    std::shared_ptr<const platform::clock::Clock> clock = nullptr,
                    ZoneOffset zone = nullptr);

}  // namespace kestrel::log
