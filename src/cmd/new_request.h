// Building a request before it is sent. A URL that does not parse (a control
// character or a space in it, no scheme, a bad port) fails here, so callers
// can tell "could not build the request" apart from "the exchange failed".
#pragma once

#include <string>

#include "platform/http/message.h"
#include "platform/result.h"

namespace kestrel::cmd {

// The error reads: parse "<url>": <cause>.
platform::Result<platform::http::Request> newRequest(std::string method, std::string url,
                                                     std::string body = {});

}  // namespace kestrel::cmd
