// A traced run's standard error taken apart: the trace's JSON lines, and
// whatever else the run wrote there.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrel::e2e {

// The members of every line of a KESTREL_LOG=info trace, and of a debug one.
inline const std::set<std::string> kInfoTraceKeys = {"timestamp", "level",  "message", "function",
                                                     "file",      "method", "url",     "status",
                                                     "bytes",     "ms",     "failure"};
inline const std::set<std::string> kDebugTraceKeys = [] {
  std::set<std::string> keys = kInfoTraceKeys;
  keys.insert({"dns_ms", "connect_ms", "proxy_connect_ms", "tls_ms", "first_byte_ms", "tls_version",
               "tls_cipher", "http_version", "proxy", "proxy_reason", "proxy_status", "reused",
               "redirect", "request_headers", "response_headers"});
  return keys;
}();

struct TraceLines {
  std::vector<nlohmann::json> lines;  // each line that is one JSON object
  std::string rest;                   // the other lines, each with its "\n"
};

inline TraceLines traceLinesOf(const std::string& err) {
  TraceLines out;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    const bool whole = end != std::string::npos;
    if (!whole) end = err.size();
    const std::string line = err.substr(start, end - start);
    start = end + 1;
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (whole && !parsed.is_discarded() && parsed.is_object()) {
      out.lines.push_back(parsed);
    } else {
      out.rest += line + (whole ? "\n" : "");
    }
  }
  return out;
}

inline std::set<std::string> keysOf(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

}  // namespace kestrel::e2e
