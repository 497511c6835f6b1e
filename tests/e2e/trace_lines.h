// A traced run's standard error taken apart: the trace's JSON lines, and
// whatever else the run wrote there.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

namespace kestrel::e2e {

// The members of every line of a KESTREL_LOG=info trace, and of a debug one.
inline const std::set<std::string> kInfoTraceKeys = {"timestamp", "level",  "message", "function",
                                                     "file",      "method", "url",     "status",
                                                     "bytes",     "ms",     "failure"};
inline const std::set<std::string> kDebugTraceKeys = [] {
  std::set<std::string> keys = kInfoTraceKeys;
  keys.insert({"dns_ms", "connect_ms", "proxy_connect_ms", "tls_ms", "first_byte_ms", "tls_version",
               "tls_cipher", "http_version", "proxy", "proxy_reason", "proxy_status", "reused", "opened_ahead",
               "redirect", "request_headers", "response_headers"});
  return keys;
}();

// One line of the trace: its members by name, a missing one as null.
struct TraceLine {
  boost::json::object object;

  const boost::json::value& operator[](std::string_view key) const {
    static const boost::json::value kNull;
    const boost::json::value* v = object.if_contains(key);
    return v != nullptr ? *v : kNull;
  }
  std::string text(std::string_view key) const {
    const auto& v = (*this)[key];
    return v.is_string() ? std::string(v.get_string()) : std::string();
  }
  std::int64_t number(std::string_view key, std::int64_t otherwise = -1) const {
    const auto& v = (*this)[key];
    return v.is_int64()    ? v.get_int64()
           : v.is_uint64() ? static_cast<std::int64_t>(v.get_uint64())
                           : otherwise;
  }
  std::string dump() const { return boost::json::serialize(object); }
};

struct TraceLines {
  std::vector<TraceLine> lines;  // each line that is one JSON object
  std::string rest;              // the other lines, each with its "\n"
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
    boost::json::error_code failed;
    const boost::json::value parsed = boost::json::parse(line, failed);
    if (whole && !failed && parsed.is_object()) {
      out.lines.push_back({parsed.as_object()});
    } else {
      out.rest += line + (whole ? "\n" : "");
    }
  }
  return out;
}

inline std::set<std::string> keysOf(const TraceLine& line) {
  std::set<std::string> keys;
  for (const auto& member : line.object) keys.insert(std::string(member.key()));
  return keys;
}

}  // namespace kestrel::e2e
