// Where a logger's finished lines go. A sink receives whole formatted entries,
// one call per entry, while the logger's lock is held.
#pragma once

#include <functional>
#include <string_view>

namespace kestrel::log {

using Sink = std::function<void(std::string_view text)>;

inline Sink discardSink() {
  return [](std::string_view) {};
}

}  // namespace kestrel::log
