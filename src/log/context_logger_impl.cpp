/*
 * Derives loggers that carry extra fields and writes messages through the entry held. Deriving
 * leaves the receiver as it was: the result holds a new entry, or shares the current one when
 * there is nothing to add. Writing merges the call site's fields into a temporary entry, then
 * exits, throws or just logs, depending on the level.
 */
#include "log/context_logger_impl.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "log/caller.h"
#include "platform/text/ascii.h"

namespace kestrel::log {
namespace {

// The cast is needed because std::isspace is undefined for negative values other than EOF.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string cleanKey(std::string_view key) {
  const std::string lowered = platform::text::asciiLower(key);
  const auto first = std::find_if_not(lowered.begin(), lowered.end(), isSpace);
  // base() of the reverse search is one past the last non-space: " a b " gives positions 1 and 4,
  // leaving "a b". A key of spaces only gives first = end and last = begin, so the test below
  // yields an empty string.
  const auto last = std::find_if_not(lowered.rbegin(), lowered.rend(), isSpace).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

void contextLogger::write(Level level, const Message& message, SourceLocation caller) const {
  const auto entry = logger_->withFields(callerInfo(caller));
  // Capturing by reference is enough: the text is made, if at all, before this call ends.
  const auto text = [&message] { return message.text(); };
  switch (level) {
    case Level::kFatal:
      entry->fatal(text);
      return;
    case Level::kPanic:
      // This throws, so control never reaches the default case.
      entry->panic(text);
    default:
      entry->log(level, text);
  }
}

std::shared_ptr<const ContextLogger> contextLogger::withField(std::string_view key,
                                                              FieldValue value) const {
  const auto cleaned = cleanKey(key);
  if (cleaned.empty()) return std::make_shared<const contextLogger>(*this);
  return std::make_shared<const contextLogger>(
      logger_->withFields(Fields{{cleaned, std::move(value)}}));
}

std::shared_ptr<const ContextLogger> contextLogger::withError(
    std::optional<std::string> errorText) const {
  // Only an absent error is skipped; a present one with empty text still sets the field.
  if (!errorText) return std::make_shared<const contextLogger>(*this);
  return std::make_shared<const contextLogger>(
      logger_->withFields(Fields{{"error", FieldValue(*errorText)}}));
}

}  // namespace kestrel::log
