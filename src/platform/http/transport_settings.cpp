#include <initializer_list>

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

}  // namespace

TransportSettings transportSettingsFrom(const EnvironmentLookup& environment) {
  TransportSettings s;
  s.proxy = firstSet(environment, {"HTTPS_PROXY", "https_proxy"});
  s.noProxy = firstSet(environment, {"NO_PROXY", "no_proxy"});
  s.caFile = firstSet(environment, {"SSL_CERT_FILE"});
  s.caDir = firstSet(environment, {"SSL_CERT_DIR"});
  return s;
}

}  // namespace kestrel::platform::http
