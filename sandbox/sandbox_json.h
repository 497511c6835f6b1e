// JSON forms of the control API's records, shared by the control API and the
// tools that read its answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json_value.h"
#include "sandbox.h"

namespace kestrel::sandbox {

// Whether the arrays and objects of the JSON text nest no deeper than
// kMaxJsonNesting. Brackets inside strings do not count; text that is not
// JSON passes, for the parser to refuse.
bool nestingWithinBound(std::string_view text);

json::value toJson(const LoggedRequest& request);
json::value toJson(const Fault& fault);
json::value toJson(const HostCounters& counters);
json::value toJson(const HostSettings& settings);

// Fields as toJson writes them; absent ones keep their defaults. error names
// the first field of the wrong type or value.
struct ParsedFault {
  Fault fault;
  std::string error;
};
ParsedFault faultFromJson(const json::value& in);

// {"host", "idleTimeoutMs", "protocols"}: "protocols" as toJson names them,
// absent or null for the sandbox's default.
struct ParsedHostSettings {
  std::string host;
  HostSettings settings;
  std::string error;
};
ParsedHostSettings hostSettingsFromJson(const json::value& in);

struct ParsedMint {
  MintRequest request;
  std::string error;
};
ParsedMint mintFromJson(const json::value& in);

}  // namespace kestrel::sandbox
