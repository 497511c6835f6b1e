/*
 * Turns the sandbox's log entries, faults, counters and host settings into JSON, and reads faults,
 * host settings and mint requests back from it. Each reader starts from a struct with its
 * defaults, lets read() overwrite the fields that are present, and ends at the first bad one. That
 * failure travels as a FieldError inside the reader and leaves it as text in error. Callers must
 * check error before they use the result, since fields read before the failure stay filled in.
 */
#include "sandbox_json.h"

#include <stdexcept>

#include <boost/json/value_from.hpp>

namespace kestrel::sandbox {
namespace {

// A type of its own, so the readers catch just their own complaints and let other exceptions, such
// as a failed allocation, pass through.
struct FieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A missing key leaves out as it was, which is how the struct defaults survive. A value convert()
// refuses for the key after gives the error text: bad "after".
template <class T>
void read(const json::value& in, const char* key, T& out) {
  const json::value* found = member(in, key);
  if (found == nullptr) return;
  if (!convert(*found, out)) throw FieldError(std::string("bad \"") + key + "\"");
}

// These names must stay the ones faultFromJson() accepts. A new Drop value without a case here
// would be written as "none".
const char* dropName(Fault::Drop drop) {
  switch (drop) {
    case Fault::Drop::kBeforeHeaders:
      return "beforeHeaders";
    case Fault::Drop::kAfterHeaders:
      return "afterHeaders";
    default:
      return "none";
  }
}

// Paired with the names in faultFromJson() in the same way; a value without a case is written as
// "normal".
const char* certificateName(Fault::Certificate certificate) {
  switch (certificate) {
    case Fault::Certificate::kExpired:
      return "expired";
    case Fault::Certificate::kWrongHost:
      return "wrongHost";
    case Fault::Certificate::kUntrustedIssuer:
      return "untrustedIssuer";
    default:
      return "normal";
  }
}

// The protocols as the ALPN list the host offers names them.
constexpr std::pair<HostSettings::Protocols, const char*> kProtocolNames[] = {
    {HostSettings::Protocols::kHttp1, "http/1.1"},
    {HostSettings::Protocols::kHttp2OrHttp1, "h2,http/1.1"},
    {HostSettings::Protocols::kHttp2Only, "h2"},
};

}  // namespace

// Counts open brackets in the raw text without parsing it, so true says nothing about whether the
// text is valid JSON. Brackets inside strings are skipped: in ["[",{}] the depth goes 1, 2, 1, 0,
// and the quoted bracket adds nothing.
bool nestingWithinBound(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is passed over whatever it is. An escaped quote thus does
      // not end the string, while after an escaped backslash the next quote does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Exactly kMaxJsonNesting levels pass; one more fails.
      if (++depth > kMaxJsonNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

json::value toJson(const LoggedRequest& request) {
  json::array headers;
  // Each header becomes an array [name, value], not an object member, so repeated names and their
  // order are kept.
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  return {{"method", request.method}, {"host", request.host}, {"path", request.path},
          {"query", request.query},   {"headers", headers},   {"body", request.body},
          {"status", request.status}};
}

json::value toJson(const Fault& f) {
  json::object out = {{"host", f.host},
                      {"method", f.method},
                      {"path", f.path},
                      {"query", f.query},
                      {"after", f.after},
                      {"times", f.times},
                      {"status", f.status},
                      {"delayMs", f.delay.count()},
                      {"drop", dropName(f.drop)},
                      {"truncateBody", f.truncateBody},
                      {"stallAfterHeadersMs", f.stallAfterHeaders.count()},
                      {"trickleEveryMs", f.trickleEvery.count()},
                      {"trickleBytes", f.trickleBytes},
                      {"refuseConnect", f.refuseConnect},
                      {"gzip", f.gzip},
                      {"removesUser", f.removesUser},
                      {"bodyContains", f.bodyContains},
                      {"redirectTo", f.redirectTo},
                      {"redirectStatus", f.redirectStatus},
                      {"certificate", certificateName(f.certificate)}};
  // Written only when set, because an absent body and an empty one differ: an empty one replaces
  // the route's body with nothing.
  if (f.body) out["body"] = *f.body;
  json::array headers;
  for (const auto& [name, value] : f.headers) headers.push_back({name, value});
  out["headers"] = std::move(headers);
  return out;
}

// http2Streams becomes a plain array of numbers: [3,1] means three streams on the first connection
// and one on the second.
json::value toJson(const HostCounters& counters) {
  return {{"connections", counters.connections},
          {"handshakes", counters.handshakes},
          {"fullHandshakes", counters.fullHandshakes},
          {"resumedHandshakes", counters.resumedHandshakes},
          {"http2Streams", json::value_from(counters.http2Streams)},
          {"idleClosed", counters.idleClosed}};
}

json::value toJson(const HostSettings& settings) {
  json::object out = {{"idleTimeoutMs", settings.idleTimeout.count()}, {"protocols", nullptr}};
  for (const auto& [protocols, name] : kProtocolNames) {
    // An unset optional equals none of the values, so "protocols" stays null, which
    // hostSettingsFromJson() reads as unset again.
    if (settings.protocols == protocols) out["protocols"] = name;
  }
  return out;
}

// An absent host and an empty one are refused alike. The host is returned as written;
// Sandbox::setHostSettings() lowers its case.
ParsedHostSettings hostSettingsFromJson(const json::value& in) {
  ParsedHostSettings parsed;
  if (!in.is_object()) return {{}, {}, "host settings must be a JSON object"};
  try {
    read(in, "host", parsed.host);
    if (parsed.host.empty()) throw FieldError("\"host\" is missing");
    std::int64_t idle = 0;
    read(in, "idleTimeoutMs", idle);
    // Zero is let through, as it means that idle connections are never closed.
    if (idle < 0) throw FieldError("bad \"idleTimeoutMs\"");
    parsed.settings.idleTimeout = std::chrono::milliseconds(idle);
    const json::value* protocols = member(in, "protocols");
    // Null counts as unset and must not reach read(), which would try to turn it into a name.
    if (protocols != nullptr && !protocols->is_null()) {
      std::string name;
      read(in, "protocols", name);
      for (const auto& [value, known] : kProtocolNames) {
        // The whole text must match: "h2,http/1.1" is known, but "http/1.1,h2" is an error.
        if (name == known) parsed.settings.protocols = value;
      }
      if (!parsed.settings.protocols) throw FieldError("bad \"protocols\": " + name);
    }
  } catch (const FieldError& e) {
    parsed.error = e.what();
  }
  return parsed;
}

// Only the key names and values checked here can fail; unknown keys are ignored, so a misspelt one
// leaves its field at the default without an error.
ParsedFault faultFromJson(const json::value& in) {
  ParsedFault parsed;
  if (!in.is_object()) return {{}, "a fault must be a JSON object"};
  Fault& f = parsed.fault;
  try {
    read(in, "host", f.host);
    read(in, "method", f.method);
    read(in, "path", f.path);
    read(in, "query", f.query);
    read(in, "after", f.after);
    read(in, "times", f.times);
    read(in, "status", f.status);
    std::string body;
    // The presence test keeps a missing body apart from an empty one; assigning without it would
    // make every fault replace the body.
    if (member(in, "body") != nullptr) {
      read(in, "body", body);
      f.body = body;
    }
    std::int64_t delay = 0;
    read(in, "delayMs", delay);
    f.delay = std::chrono::milliseconds(delay);
    std::string drop = "none";
    read(in, "drop", drop);
    if (drop == "beforeHeaders")
      f.drop = Fault::Drop::kBeforeHeaders;
    else if (drop == "afterHeaders")
      f.drop = Fault::Drop::kAfterHeaders;
    else if (drop != "none")
      throw FieldError("bad \"drop\": " + drop);
    read(in, "truncateBody", f.truncateBody);
    std::int64_t stall = 0;
    read(in, "stallAfterHeadersMs", stall);
    f.stallAfterHeaders = std::chrono::milliseconds(stall);
    std::int64_t trickle = 0;
    read(in, "trickleEveryMs", trickle);
    f.trickleEvery = std::chrono::milliseconds(trickle);
    std::int64_t trickleBytes = 1;
    read(in, "trickleBytes", trickleBytes);
    // Read as a signed number so that a negative one is caught here; cast straight to size_t, -1
    // would become a huge piece size.
    if (trickleBytes < 1) throw FieldError("bad \"trickleBytes\": " + std::to_string(trickleBytes));
    f.trickleBytes = static_cast<std::size_t>(trickleBytes);
    read(in, "refuseConnect", f.refuseConnect);
    read(in, "gzip", f.gzip);
    read(in, "removesUser", f.removesUser);
    read(in, "bodyContains", f.bodyContains);
    read(in, "redirectTo", f.redirectTo);
    read(in, "redirectStatus", f.redirectStatus);
    if (const json::value* headers = member(in, "headers")) {
      if (!headers->is_array()) throw FieldError("bad \"headers\"");
      for (const json::value& header : headers->get_array()) {
        const json::array* pair = header.if_array();
        // The order matters: the null and size tests come first, so the two elements are looked at
        // only when they exist.
        if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_string() ||
            !(*pair)[1].is_string()) {
          throw FieldError("bad \"headers\": each is [name, value]");
        }
        f.headers.emplace_back((*pair)[0].get_string(), (*pair)[1].get_string());
      }
    }
    std::string certificate = "normal";
    read(in, "certificate", certificate);
    if (certificate == "expired")
      f.certificate = Fault::Certificate::kExpired;
    else if (certificate == "wrongHost")
      f.certificate = Fault::Certificate::kWrongHost;
    else if (certificate == "untrustedIssuer")
      f.certificate = Fault::Certificate::kUntrustedIssuer;
    else if (certificate != "normal")
      throw FieldError("bad \"certificate\": " + certificate);
    // Zero means that no status is forced and is allowed; otherwise the range is the one
    // statusOrDefault() lets through, so 42 is refused here instead of being replaced later.
    if (f.status != 0 && (f.status < 100 || f.status > 999)) throw FieldError("bad \"status\"");
    // Checked even when redirectTo is empty, as the default of 302 passes.
    if (f.redirectStatus < 100 || f.redirectStatus > 999) {
      throw FieldError("bad \"redirectStatus\"");
    }
  } catch (const FieldError& e) {
    parsed.error = e.what();
  }
  return parsed;
}

// Checks the types of the plain fields only; whether alg names a known algorithm is not tested
// here.
ParsedMint mintFromJson(const json::value& in) {
  ParsedMint parsed;
  if (!in.is_object()) return {{}, "a mint request must be a JSON object"};
  MintRequest& m = parsed.request;
  try {
    read(in, "alg", m.alg);
    // Copied as they stand, whatever their JSON type, so a token can be made with claims that are
    // not an object. A missing key keeps the empty object.
    if (const auto* claims = in.as_object().if_contains("claims")) m.claims = *claims;
    if (const auto* header = in.as_object().if_contains("header")) m.header = *header;
    read(in, "keyPem", m.keyPem);
    read(in, "hmacSecret", m.hmacSecret);
    read(in, "pssSaltLength", m.pssSaltLength);
  } catch (const FieldError& e) {
    parsed.error = e.what();
  }
  return parsed;
}

}  // namespace kestrel::sandbox
