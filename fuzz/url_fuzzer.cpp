// URL parsing and the resolution of redirect targets: a zone's LoginURL and
// every Location header come from peers. A parsed absolute URL written out
// again parses to the same parts, and a resolved reference is absolute.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/http/url.h"

namespace {

using namespace kestrel;
namespace http = platform::http;

bool sameParts(const http::Url& a, const http::Url& b) {
  return a.scheme == b.scheme && a.authority == b.authority && a.hasAuthority == b.hasAuthority &&
         a.host == b.host && a.hostname == b.hostname && a.port == b.port && a.path == b.path &&
         a.query == b.query && a.hasQuery == b.hasQuery;
}

const http::Url& base() {
  static const http::Url url = *http::parseUrl("https://alpha.uaa.tarvex.example/a/b/c?d=e#f");
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  const auto url = http::parseUrl(text);
  if (url && !url->scheme.empty()) {
    const auto again = http::parseUrl(url->withoutFragment());
    fuzz::check(again.ok(), "a URL written out parses");
    fuzz::check(sameParts(*url, *again), "a URL written out keeps its parts");
  }
  const auto resolved = http::resolveReference(base(), text);
  if (resolved) {
    // A reference without authority whose path becomes "//..." once its dot
    // segments go is written, as RFC 3986 section 5.3 composes it, with that
    // path in the authority's place; the client then refuses or follows it
    // as the URL it reads as, so only absoluteness is required here.
    const auto target = http::parseUrl(*resolved);
    fuzz::check(!target || !target->scheme.empty(), "a resolved reference is absolute");
  }
  return 0;
}
