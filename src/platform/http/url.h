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

// The user information of a URL as written, with or without a scheme:
// "http://u:p@proxy:3128" and "u:p@proxy:3128" both give "u:p"; "" when
// there is none.
std::string_view userInfoOf(std::string_view url);

// A text made safe to print where it may quote a URL with a password in it
// (an error about a proxy setting): the user information of every
// "scheme://user:password@host" in it becomes "***", and so does `url`'s own
// user information (userInfoOf) wherever it stands before an "@", which
// catches that URL when it is written without a scheme.
std::string withoutCredentials(std::string_view text, std::string_view url = {});

}  // namespace kestrel::platform::http
