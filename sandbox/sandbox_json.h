// JSON forms of the control API's records, shared by the control API and the
// tools that read its answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sandbox.h"

namespace kestrel::sandbox {

// The deepest nesting of arrays and objects a request body may have, as in
// the tool's own reader. A JSON tree is copied, compared and written out by
// recursion, one level per call: a body nested without bound would
// overflow the stack.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Whether the arrays and objects of the JSON text nest no deeper than
// kMaxJsonNesting. Brackets inside strings do not count; text that is not
// JSON passes, for the parser to refuse.
bool nestingWithinBound(std::string_view text);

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
