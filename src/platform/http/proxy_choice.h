// Which way an exchange goes, proxy or direct, and why: what a trace shows
// so that a person can tell a proxy setting from a proxy's refusal.
#pragma once

#include <string>

#include "platform/http/transport.h"
#include "platform/http/url.h"

namespace kestrel::platform::http {

struct ProxyChoice {
  std::string proxy;   // the proxy URL with its user information as "***", or "direct"
  std::string reason;  // "HTTPS_PROXY", "no proxy set", "NO_PROXY \"<entry>\"", "loopback"
};

// The choice the transport makes for a request to `url`: no proxy set, a
// NO_PROXY entry that names the host (its own name or a domain above it,
// "*" for all), loopback (always direct), or the proxy.
ProxyChoice proxyChoiceFor(const TransportSettings& settings, const Url& url);

}  // namespace kestrel::platform::http
