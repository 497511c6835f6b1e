// JSON forms of the control API's records, shared by the control API and the
// tools that read its answers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sandbox.h"

namespace kestrel::sandbox {

nlohmann::json toJson(const LoggedRequest& request);
nlohmann::json toJson(const Fault& fault);
nlohmann::json toJson(const HostCounters& counters);

// Fields as toJson writes them; absent ones keep their defaults. error names
// the first field of the wrong type or value.
struct ParsedFault {
  Fault fault;
  std::string error;
};
ParsedFault faultFromJson(const nlohmann::json& in);

struct ParsedMint {
  MintRequest request;
  std::string error;
};
ParsedMint mintFromJson(const nlohmann::json& in);

}  // namespace kestrel::sandbox
