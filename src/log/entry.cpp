/*
 * Combines fields into new entries and passes records to the logger. Both severe paths go through
 * the ordinary log call first, then end by exit routine or exception.
 */
#include "log/entry.h"

#include <utility>

#include "log/panic_error.h"

namespace kestrel::log {

Entry::Entry(std::shared_ptr<const Logger> logger, Fields data)
    : logger_(std::move(logger)), data_(std::move(data)) {}

std::shared_ptr<const Entry> Entry::withFields(const Fields& more) const {
  Fields merged = data_;
  // New values win: {k:1} with {k:2} added gives {k:2}.
  for (const auto& [key, value] : more) merged.insert_or_assign(key, value);
  return std::make_shared<const Entry>(logger_, std::move(merged));
}

std::optional<Record> Entry::log(Level level, const std::function<std::string()>& message) const {
  // Returning here leaves the message callback uncalled, so a dropped entry costs no formatting.
  if (!logger_->enabled(level)) return std::nullopt;
  Record record{data_, logger_->now(), level, message()};
  logger_->write(record);
  return record;
}

void Entry::fatal(const std::function<std::string()>& message) const {
  log(Level::kFatal, message);
  // Runs even when nothing was written, as with a threshold of kPanic, where 1 <= 0 fails.
  logger_->exit(1);
}

void Entry::panic(const std::function<std::string()>& message) const {
  auto record = log(Level::kPanic, message);
  // The exception carries the written record; the fallback has an empty message, as its callback
  // never ran.
  throw PanicError(record ? std::move(*record) : Record{data_, logger_->now(), Level::kPanic, {}});
}

}  // namespace kestrel::log
