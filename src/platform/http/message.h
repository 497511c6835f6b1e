// Requests and responses as the client and the transport pass them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/cancellation.h"
#include "platform/result.h"

namespace kestrel::platform::http {

struct Header {
  std::string name;
  std::string value;
};

using Headers = std::vector<Header>;

struct Request {
  std::string method;  // "GET", "POST", "PUT", "DELETE", ...
  std::string url;
  Headers headers;   // sent as given; the transport adds host, length, encoding
  std::string body;  // none when empty (a POST or PUT then sends length 0)
  // When set, the exchange stops once it is cancelled (see Cancellation);
  // it must outlive the exchange. Redirects the Client follows obey it too.
  Cancellation* cancellation = nullptr;
};

struct Response {
  int status = 0;
  Headers headers;   // as received, names in the server's letter case
  std::string body;  // already un-gzipped; whole unless bodyError is set
  // Set when the connection failed after the headers had arrived: status and
  // headers stand, `body` holds what was read (and un-gzipped) before the
  // failure. Callers that never read the body may ignore it.
  std::optional<platform::Error> bodyError = std::nullopt;
};

// The first header of that name, compared without regard to ASCII case.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name);

}  // namespace kestrel::platform::http
