// KESTREL_LOG: whether a run writes a trace of its HTTPS exchanges to
// standard error, and how much of each.
#pragma once

#include <optional>
#include <string>

namespace kestrel::cmd {

enum class TraceLevel {
  kOff,    // no trace: the run is as it would be without the variable
  kInfo,   // one line per exchange: method, URL, status, size, time, failure
  kDebug,  // the same line with the exchange's phases, proxy and headers
};

struct TraceSetting {
  TraceLevel level = TraceLevel::kOff;
  // For a value that is not one of the accepted ones: the line (ending in a
  // newline) that tells so on standard error; the run goes on untraced.
  std::optional<std::string> complaint;
};

// Unset, empty and "off" give kOff, "info" kInfo, "debug" kDebug, in any
// letter case. Anything else gives kOff with
//   kestrel: KESTREL_LOG="<value>" is not one of off, info, debug; running without a trace
// the value quoted with its control characters escaped and cut at 64 bytes.
TraceSetting traceSettingFrom(const std::optional<std::string>& value);

}  // namespace kestrel::cmd
