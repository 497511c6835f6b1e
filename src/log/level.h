// Severity levels of the structured logger. Lower numbers are more severe; a
// logger writes an entry when the entry's level is at or below its threshold.
#pragma once

#include <string_view>

namespace kestrel::log {

enum class Level : int {
  Panic = 0,
  Fatal = 1,
  Error = 2,
  Warning = 3,
  Info = 4,
  Debug = 5,
  Trace = 6,
};

// "panic", "fatal", "error", "warning", "info", "debug" or "trace".
std::string_view levelName(Level level);

}  // namespace kestrel::log
