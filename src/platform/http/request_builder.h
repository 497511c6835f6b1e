// The one way a request is put together before it is sent: its method, URL
// and body, and its headers in the order they are added.
#pragma once

#include <string>

#include "platform/http/message.h"
#include "platform/result.h"

namespace kestrel::platform::http {

class RequestBuilder {
 public:
  RequestBuilder(std::string method, std::string url, std::string body = {});

  // Sent after the headers added before it, the name as given.
  RequestBuilder& header(std::string name, std::string value);

  // The request with its URL unchecked: a URL the client cannot use then
  // fails the exchange, with the client's error naming the method.
  Request build() const;

  // The request, or the error of a URL that does not parse (a control
  // character or a space in it, no scheme, a bad port), reading
  // parse "<url>": <cause>; so a caller can tell "could not build the
  // request" apart from "the exchange failed".
  platform::Result<Request> buildChecked() const;

 private:
  Request request_;
};

}  // namespace kestrel::platform::http
