/*
 * Fills in defaults for unset parts, stamps times and sends formatted records to a sink. A write
 * formats first, then takes the lock for the sink call; a standard exception from either step
 * becomes a line in the failures sink instead of reaching the code that logged.
 */
#include "log/logger.h"

#include <exception>
#include <string>
#include <utility>

#include "log/text_formatter.h"
#include "platform/process/process.h"

namespace kestrel::log {

// Each empty setting gets a working default here, so the other methods call the members without
// checking them.
Logger::Logger(LoggerSettings settings)
    : out_(settings.out ? std::move(settings.out) : discardSink()),
      format_(settings.format ? std::move(settings.format)
                              : std::make_shared<const TextFormatter>()),
      threshold_(settings.threshold),
      exit_(settings.exit ? std::move(settings.exit)
                          : ExitRoutine([](int status) { platform::process::endRun(status); })),
      clock_(settings.clock ? std::move(settings.clock)
                            : std::make_shared<const platform::clock::SystemClock>()),
      zone_(settings.zone ? std::move(settings.zone) : ZoneOffset(localZoneOffset)),
      failures_(settings.failures ? std::move(settings.failures) : discardSink()) {}

Timestamp Logger::now() const {
  // The clock is read once, so the offset is the one in force at that very instant, even around a
  // daylight-saving change.
  const auto at = clock_->now();
  return Timestamp{at, zone_(at)};
}

void Logger::write(const Record& record) const {
  // Formatting touches nothing shared, so only the write is serialised:
  // threads logging at once (exchanges run on threads of their own, see
  // Transport::start) wait for each other's write alone.
  std::string line;
  try {
    line = format_->format(record);
  } catch (const std::exception& e) {
    // The failures sink may be the same as the output sink, so it is called under the same lock.
    std::lock_guard lock(lock_);
    failures_(std::string("log: failed to write an entry: ") + e.what() + "\n");
    return;
  }
  std::lock_guard lock(lock_);
  // The handler below still holds the lock and must not take it again, as std::mutex is not
  // recursive.
  try {
    out_(line);
  } catch (const std::exception& e) {
    failures_(std::string("log: failed to write an entry: ") + e.what() + "\n");
  }
}

void Logger::exit(int status) const { exit_(status); }

}  // namespace kestrel::log
