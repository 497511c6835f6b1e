/*
 * Splits a URL into its parts, resolves references against a base, and masks user information in
 * text. parseUrl cuts the parts off in a fixed order and leaves the authority to splitHost;
 * resolveReference parses with it, picks each part from the reference or the base, and joins them
 * through withoutFragment. The two credential functions scan raw text without parsing, so they
 * also work on a URL that parseUrl refuses. Percent escapes pass through untouched.
 */
#include "platform/http/url.h"

#include <algorithm>
#include <vector>

#include "platform/text/ascii.h"

namespace kestrel::platform::http {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme's length when `text` starts with one followed by ":", else 0.
std::size_t schemeLength(std::string_view text) {
  // A scheme starts with a letter, so 0 can't be a real length. The colon decides: "localhost:80"
  // yields 9 and reads as scheme "localhost", while "a/b:c" stops at the slash and yields 0.
  if (text.empty() || !text::isAsciiLetter(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!text::isAsciiLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// Fills host, hostname and port from url.authority, which must be set first. "u@[::1]:80" gives
// host "[::1]:80", hostname "::1" without brackets, and port "80".
platform::Status splitHost(Url& url) {
  std::string_view host = url.authority;
  // The last "@" ends the user information, so one inside a password doesn't cut the host short.
  const auto at = host.rfind('@');
  if (at != std::string_view::npos) host.remove_prefix(at + 1);
  url.host = std::string(host);
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return platform::Error("missing \"]\" in host");
    url.hostname = std::string(host.substr(1, close - 1));
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      return platform::Error("invalid character after IPv6 host: \"" + std::string(rest) + "\"");
    }
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const auto colon = host.rfind(':');
    url.hostname = std::string(host.substr(0, colon));
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
  }
  // An empty port passes: "host:" leaves url.port empty, just as "host" does.
  for (const char c : port) {
    if (!isDigit(c))
      return platform::Error("invalid port \":" + std::string(port) + "\" after host");
  }
  url.port = std::string(port);
  return {};
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path[0] == '/';
  std::size_t pos = absolute ? 1 : 0;
  bool trailingSlash = false;
  // The bound includes path.size(), so a final slash yields one more, empty segment: "/a/" becomes
  // "a" and "", and joins back with its slash.
  while (pos <= path.size()) {
    const auto slash = path.find('/', pos);
    const std::string_view seg =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    trailingSlash = false;
    if (seg == "..") {
      // At the root there is nothing to pop, so "/../a" becomes "/a".
      if (!out.empty()) out.pop_back();
      trailingSlash = true;
    } else if (seg == ".") {
      trailingSlash = true;
    } else {
      out.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  // A last segment of "." or ".." names a directory: "/a/b/.." gives "/a/", not "/a".
  if (trailingSlash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

}  // namespace

std::string Url::withoutFragment() const {
  std::string out = scheme + ":";
  if (hasAuthority) out += "//" + authority;
  out += path;
  if (hasQuery) out += "?" + query;
  return out;
}

platform::Result<Url> parseUrl(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the control character
    // test without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return platform::Error("invalid control character in URL");
    if (u == ' ') return platform::Error("invalid space in URL");
  }
  Url url;
  std::string_view rest = text;
  if (const auto n = schemeLength(rest); n > 0) {
    url.scheme = text::asciiLower(rest.substr(0, n));
    rest.remove_prefix(n + 1);
  } else if (!rest.empty() && rest[0] == ':') {
    return platform::Error("missing protocol scheme");
  }
  // The fragment goes first, since it may hold a "?", and the query next, since it may hold a "/".
  // What is left can be split at slashes alone.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    // Keeps "/p?" apart from "/p"; an empty query string can't tell them apart.
    url.hasQuery = true;
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    url.authority = std::string(rest.substr(0, slash));
    url.hasAuthority = true;
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (const platform::Status host = splitHost(url); !host.ok()) return host.error();
  }
  url.path = std::string(rest);
  return url;
}

platform::Result<std::string> resolveReference(const Url& base, std::string_view reference) {
  auto ref = parseUrl(reference);
  if (!ref) return ref.error();
  Url target = *ref;
  if (!ref->scheme.empty()) {
    target.path = removeDotSegments(ref->path);
    return target.withoutFragment();
  }
  target.scheme = base.scheme;
  if (ref->hasAuthority) {
    target.path = removeDotSegments(ref->path);
    return target.withoutFragment();
  }
  target.authority = base.authority;
  target.hasAuthority = base.hasAuthority;
  // An empty reference keeps the base's path and query; "?x" keeps the path but replaces the
  // query.
  if (ref->path.empty()) {
    target.path = base.path;
    if (!ref->hasQuery) {
      target.query = base.query;
      target.hasQuery = base.hasQuery;
    }
  } else if (ref->path[0] == '/') {
    target.path = removeDotSegments(ref->path);
  } else {
    std::string merged;
    if (base.hasAuthority && base.path.empty()) {
      merged = "/" + ref->path;
    } else {
      // The reference replaces what follows the base's last slash: "../c" against "/a/b" merges to
      // "/a/../c", then resolves to "/c".
      const auto slash = base.path.rfind('/');
      merged = (slash == std::string::npos ? "" : base.path.substr(0, slash + 1)) + ref->path;
    }
    target.path = removeDotSegments(merged);
  }
  return target.withoutFragment();
}

// The result is a view into the argument and lives no longer than its text. A scheme isn't
// required: "u:p@proxy:80" gives "u:p".
std::string_view userInfoOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  const auto at = url.rfind('@');
  return at == std::string_view::npos ? std::string_view{} : url.substr(0, at);
}

// Masks in three passes: user information in any "://" authority, then that of `url` itself
// wherever it stands before an "@", then a cut-off piece of it at the end.
std::string withoutCredentials(std::string_view text, std::string_view url) {
  constexpr std::string_view kMask = "***";
  // Where an authority written in a message ends: its path, or the quote,
  // blank or bracket around the URL.
  constexpr std::string_view kAuthorityEnd = "/?#\"'<> \t\r\n";
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find("://"); at != std::string_view::npos;
       at = text.find("://", at + 3)) {
    const std::size_t start = at + 3;
    if (start < done) continue;
    const std::size_t end = std::min(text.find_first_of(kAuthorityEnd, start), text.size());
    const std::size_t userEnd = text.substr(start, end - start).rfind('@');
    if (userEnd == std::string_view::npos) continue;
    out.append(text.substr(done, start - done));
    out.append(kMask);
    done = start + userEnd;
  }
  out.append(text.substr(done));

  // Followed by its "@", so that a short user name elsewhere in the text
  // stays as it is.
  const std::string_view own = userInfoOf(url);
  // Stopping on an empty `out` also keeps out.size() - 1 below from wrapping around. This second
  // pass catches user information holding a quote or blank, where the first pass ends the
  // authority too early.
  if (own.empty() || out.empty()) return out;
  const std::string written = std::string(own) + "@";
  for (std::size_t at = out.find(written); at != std::string::npos; at = out.find(written, at)) {
    out.replace(at, own.size(), kMask);
    // Steps past the mask and its "@", so user information that is itself "***" can't match
    // forever.
    at += kMask.size() + 1;
  }
  // A text cut short inside the quoted URL (libcurl's messages have a fixed
  // room) ends with a start of it that reaches into the user information.
  const std::size_t ownStart = static_cast<std::size_t>(own.data() - url.data());
  for (std::size_t k = std::min(url.size(), out.size() - 1); k > ownStart; --k) {
    const char before = out[out.size() - k - 1];
    if ((before == '\'' || before == '"') &&
        std::string_view(out).substr(out.size() - k) == url.substr(0, k)) {
      out.replace(out.size() - k + ownStart, k - ownStart, kMask);
      break;
    }
  }
  return out;
}

}  // namespace kestrel::platform::http
