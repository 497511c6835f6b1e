/*
 * Builds the two loggers, each with its own Logger and lock but the same clock and zone. A null
 * clock or zone is passed on as it is, and the Logger constructor replaces it with the system one.
 */
#include "log/loggers.h"

#include "log/json_formatter.h"
#include "log/text_formatter.h"

namespace kestrel::log {

Loggers makeLoggers(Sink standardError, std::shared_ptr<const platform::clock::Clock> clock,
                    ZoneOffset zone) {
  // At threshold kPanic even an error is dropped, as 2 <= 0 fails; a panic still passes, is
  // formatted and then discarded.
  auto silent = std::make_shared<const Logger>(LoggerSettings{
      .out = discardSink(),
      .format = std::make_shared<const TextFormatter>(),
      .threshold = Level::kPanic,
      .clock = clock,
      .zone = zone,
  });
  // Entries and failure reports go to copies of one sink, and this Logger's single lock keeps them
  // apart.
  auto service = std::make_shared<const Logger>(LoggerSettings{
      .out = standardError,
      .format = std::make_shared<const JSONFormatter>(
          JSONKeys{.time = "timestamp", .level = "level", .msg = "message"}),
      .threshold = Level::kInfo,
      .clock = clock,
      .zone = zone,
      .failures = standardError,
  });
  return Loggers{
      .silentLogger = contextLogger(std::make_shared<const Entry>(std::move(silent))),
      .serviceLogger = contextLogger(std::make_shared<const Entry>(std::move(service))),
  };
}

}  // namespace kestrel::log
