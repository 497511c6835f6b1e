/*
 * Maps each level to the lower-case name used in output; the views point at string literals, so
 * they stay valid.
 */
#include "log/level.h"

namespace kestrel::log {

std::string_view levelName(Level level) {
  switch (level) {
    case Level::kPanic:
      return "panic";
    case Level::kFatal:
      return "fatal";
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kInfo:
      return "info";
    case Level::kDebug:
      return "debug";
    case Level::kTrace:
      return "trace";
  }
  // Reached only by a value cast from outside 0 to 6.
  return "unknown";
}

}  // namespace kestrel::log
