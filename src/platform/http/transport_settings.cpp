#include <initializer_list>
#include <string_view>

#include "platform/http/transport.h"

namespace kestrel::platform::http {
namespace {

std::string firstSet(const EnvironmentLookup& environment,
                     std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = environment(name); value && !value->empty()) return *value;
  }
  return {};
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string noProxyListFor(const std::string& noProxy, std::string_view port) {
  if (trimmed(noProxy) == "*") return "*";
  const std::string_view wantedPort = port.empty() ? std::string_view("443") : port;
  std::string list;
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view entry = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    // A port is what follows the last colon after the host: after "]" for a
    // bracketed IPv6 address; a bare IPv6 address has no port.
    const std::size_t close = entry.rfind(']');
    const std::size_t colon = entry.rfind(':');
    const bool bracketed = !entry.empty() && entry.front() == '[';
    if (colon != std::string_view::npos &&
        (bracketed ? close != std::string_view::npos && colon == close + 1
                   : entry.find(':') == colon) &&
        allDigits(entry.substr(colon + 1))) {
      if (entry.substr(colon + 1) != wantedPort) continue;
      entry = entry.substr(0, colon);
      if (bracketed) entry = entry.substr(1, entry.size() - 2);
    }
    if (entry.empty()) continue;
    if (!list.empty()) list += ',';
    list += entry;
  }
  if (!list.empty()) list += ',';
  return list + "localhost,127.0.0.0/8,::1";
}

TransportSettings transportSettingsFrom(const EnvironmentLookup& environment) {
  TransportSettings s;
  s.proxy = firstSet(environment, {"HTTPS_PROXY", "https_proxy"});
  s.noProxy = firstSet(environment, {"NO_PROXY", "no_proxy"});
  s.caFile = firstSet(environment, {"SSL_CERT_FILE"});
  s.caDir = firstSet(environment, {"SSL_CERT_DIR"});
  return s;
}

}  // namespace kestrel::platform::http
