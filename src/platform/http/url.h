// Absolute URLs as the HTTP client needs them: the parts, the host name
// without port, and resolution of a redirect's Location against a base.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrel::platform::http {

struct Url {
  std::string scheme;     // lower-cased; empty when the text has none
  std::string authority;  // "userinfo@host:port" as written, without "//"
  bool hasAuthority = false;
  std::string host;      // "host:port" or "[v6]:port" as written
  std::string hostname;  // host without port and without IPv6 brackets
  std::string port;      // digits, or empty
  std::string path;
  std::string query;  // without "?"
  bool hasQuery = false;
  std::string fragment;  // without "#"; never sent

  // scheme "://" authority path ["?" query], the fragment left out.
  std::string withoutFragment() const;
};

// Refuses control characters and spaces anywhere, a scheme that does not
// start with a letter, and a port that is not decimal digits.
platform::Result<Url> parseUrl(std::string_view text);

// The absolute URL that `reference` (a Location value, absolute or
// relative) names when read against `base`, per RFC 3986 section 5.2.
platform::Result<std::string> resolveReference(const Url& base, std::string_view reference);

}  // namespace kestrel::platform::http
