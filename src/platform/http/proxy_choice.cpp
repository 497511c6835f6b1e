#include "platform/http/proxy_choice.h"

#include <string_view>

#include "platform/http/redaction.h"
#include "platform/text/ascii.h"

namespace kestrel::platform::http {
namespace {

bool isLoopback(std::string_view host) {
  return text::asciiEqualsIgnoringCase(host, "localhost") || host.substr(0, 4) == "127." ||
         host == "::1";
}

// A host matches an entry that names it or a domain above it; a leading
// "." on the entry changes nothing.
bool matches(std::string_view host, std::string_view entry) {
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (text::asciiEqualsIgnoringCase(host, entry)) return true;
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         text::asciiEqualsIgnoringCase(host.substr(host.size() - entry.size()), entry);
}

// A proxy setting's user information reaches to its last "@": the password
// may hold "#", "/" or "?", which would otherwise cut it short and leave its
// start in sight.
std::string shownProxy(std::string_view proxy) {
  const std::size_t separator = proxy.find("://");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  const std::size_t at = proxy.rfind('@');
  if (at == std::string_view::npos || at < start) return redactedUrl(proxy);
  return redactedUrl(std::string(proxy.substr(0, start)) + std::string(kRedacted) +
                     std::string(proxy.substr(at)));
}

}  // namespace

ProxyChoice proxyChoiceFor(const TransportSettings& settings, const Url& url) {
  if (settings.proxy.empty()) return {"direct", "no proxy set"};
  // The same list the transport hands its library, loopback included.
  const std::string list = noProxyListFor(settings.noProxy, url.port);
  if (list == "*") return {"direct", "NO_PROXY \"*\""};
  if (isLoopback(url.hostname)) return {"direct", "loopback"};
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (matches(url.hostname, entry)) return {"direct", "NO_PROXY \"" + std::string(entry) + "\""};
  }
  return {shownProxy(settings.proxy), "HTTPS_PROXY"};
}

}  // namespace kestrel::platform::http
