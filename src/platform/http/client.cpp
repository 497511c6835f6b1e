#include "platform/http/client.h"

#include "platform/http/url.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace kestrel::platform::http {
namespace {

constexpr int kMaxRequests = 10;

// "Get", "Post", ...: the method as the error text names it. Only the first
// letter is upper-case, unlike a header name's canonical form, which also
// raises each letter after "-".
std::string operationName(std::string_view method) {
  std::string out = text::asciiLower(method);
  if (!out.empty()) out[0] = text::asciiUpper(out[0]);
  return out;
}

platform::Error callError(std::string_view method, std::string_view url, const std::string& cause) {
  return platform::Error(operationName(method) + " \"" + std::string(url) + "\": " + cause);
}

bool isTokenChar(unsigned char c) {
  if (text::isAsciiLetter(static_cast<char>(c))) return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Header names must be tokens and values free of control characters (tab
// aside), or
// a value taken from a file could smuggle further headers into the request.
platform::Status checkHeaders(const Headers& headers) {
  for (const auto& h : headers) {
    if (h.name.empty()) return platform::Error("invalid header name \"\"");
    for (const char c : h.name) {
      if (!isTokenChar(static_cast<unsigned char>(c))) {
        return platform::Error("invalid header name \"" + h.name + "\"");
      }
    }
    for (const char c : h.value) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && u != '\t') || u == 0x7f) {
        return platform::Error("invalid header value for \"" + h.name + "\"");
      }
    }
  }
  return {};
}

platform::Result<Url> checkUrl(std::string_view text) {
  auto url = parseUrl(text);
  if (!url) return url.error();
  if (url->scheme != "https") {
    return platform::Error("unsupported protocol scheme \"" + url->scheme +
                           "\": only https is allowed");
  }
  if (url->hostname.empty()) return platform::Error("no host in request URL");
  return url;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The port a request to the URL goes to: the default of https when none is
// written, leading zeros aside ("0443" is 443).
std::string_view effectivePort(const Url& url) {
  std::string_view port = url.port;
  if (port.empty()) return "443";
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

// Another port of the same host is another service: it gets neither a
// request's body nor its credentials.
bool sameOrigin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && text::asciiEqualsIgnoringCase(a.hostname, b.hostname) &&
         effectivePort(a) == effectivePort(b);
}

bool isCredentialHeader(const Header& h) {
  return text::asciiEqualsIgnoringCase(h.name, "Authorization") ||
         text::asciiEqualsIgnoringCase(h.name, "Cookie") ||
         text::asciiEqualsIgnoringCase(h.name, "Www-Authenticate");
}

// The call's answer from its first one: redirects followed as Client::send
// tells, each further request exchanged in turn.
platform::Result<Response> follow(Transport& transport, const Request& original,
                                  const Url& firstUrl, std::optional<Deadline> deadline,
                                  platform::Result<Response> first) {
  Request request = original;
  Url url = firstUrl;
  for (int made = 1;; ++made) {
    auto response = made == 1 ? std::move(first) : transport.exchange(request, deadline);
    if (!response) return callError(request.method, request.url, response.error().text());

    const auto location = findHeader(response->headers, "Location");
    if (!isRedirect(response->status) || !location) {
      if (response->bodyError) {
        response->bodyError = callError(request.method, request.url, response->bodyError->text());
      }
      return response;
    }
    // A redirect's body is never used, so a failure to read it is no failure.

    auto next = resolveReference(url, *location);
    if (!next) {
      // The Location, and the parser's words that quote parts of it, are the
      // server's text: they must not drive the terminal that shows the error.
      return callError(request.method, request.url,
                       text::visibleText("failed to parse Location header \"" + *location +
                                         "\": " + next.error().text()));
    }
    const int status = response->status;
    if ((status == 301 || status == 302 || status == 303) && request.method != "GET" &&
        request.method != "HEAD") {
      // Only a form's POST has a GET to go on with. A DELETE or PUT turned
      // into a GET would have its answer taken for the change's own, which
      // never happened.
      if (request.method != "POST") {
        return callError(request.method, request.url,
                         "redirect of " + request.method + " to a GET refused");
      }
      request.method = "GET";
      request.body.clear();
    }
    if (!request.body.empty()) {
      // A 307 or 308 sends the body again: a password grant's credentials or
      // a client secret. It goes nowhere but the service it was meant for.
      auto target = checkUrl(*next);
      if (!target || !sameOrigin(*target, firstUrl)) {
        return callError(request.method, request.url,
                         "redirect with the request's body to another host or port refused");
      }
    }
    request.url = *next;
    if (made >= kMaxRequests) {
      return callError(request.method, request.url,
                       "stopped after " + std::to_string(kMaxRequests) + " redirects");
    }
    auto nextUrl = checkUrl(request.url);
    if (!nextUrl) return callError(request.method, request.url, nextUrl.error().text());
    url = *nextUrl;

    request.headers.clear();
    const bool keepCredentials = sameOrigin(url, firstUrl);
    for (const auto& h : original.headers) {
      if (keepCredentials || !isCredentialHeader(h)) request.headers.push_back(h);
    }
  }
}

}  // namespace

std::optional<Deadline> Client::deadline() const {
  if (!timeout_) return std::nullopt;
  return std::chrono::steady_clock::now() + *timeout_;
}

platform::Result<Url> Client::check(const Request& request) {
  auto url = checkUrl(request.url);
  if (!url) return callError(request.method, request.url, url.error().text());
  if (const platform::Status headers = checkHeaders(request.headers); !headers.ok()) {
    return callError(request.method, request.url, headers.error().text());
  }
  return url;
}

platform::Result<Response> Client::send(const Request& original) {
  const std::optional<Deadline> until = deadline();
  const auto firstUrl = check(original);
  if (!firstUrl) return firstUrl.error();
  return follow(transport_, original, *firstUrl, until, transport_.exchange(original, until));
}

PendingCall Client::start(const Request& original) {
  PendingCall call(transport_, original, deadline());
  auto firstUrl = check(original);
  if (!firstUrl) {
    call.failed_ = firstUrl.error();
    return call;
  }
  call.firstUrl_ = std::move(*firstUrl);
  call.first_ = transport_.start(original, call.deadline_);
  return call;
}

platform::Result<Response> PendingCall::wait() {
  if (failed_) return *failed_;
  return follow(*transport_, original_, *firstUrl_, deadline_, first_->wait());
}

}  // namespace kestrel::platform::http
