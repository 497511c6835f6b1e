// Severity levels of the structured logger. Lower numbers are more severe; a
// logger writes an entry when the entry's level is at or below its threshold.
#pragma once

#include <string_view>

namespace kestrel::log {

enum class Level : int {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// "panic", "fatal", "error", "warning", "info", "debug" or "trace".
std::string_view levelName(Level level);

}  // namespace kestrel::log
