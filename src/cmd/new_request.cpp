/*
 * Parses the URL only to check it: the request carries the text as it was given, and a failed
 * parse comes back as the error.
 */
#include "cmd/new_request.h"

#include "platform/http/url.h"

namespace kestrel::cmd {

platform::Result<platform::http::Request> newRequest(std::string method, std::string url,
                                                     std::string body) {
  if (auto parsed = platform::http::parseUrl(url); !parsed) {
    return platform::Error("parse \"" + url + "\": " + parsed.error().text());
  }
  return platform::http::Request{std::move(method), std::move(url), {}, std::move(body)};
}

}  // namespace kestrel::cmd
