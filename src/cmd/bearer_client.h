// The calls that carry a bearer token: to the zone service with the
// administrator's token, and to a zone's UAA server with the zone
// administrator token. Each is built, headed and sent one way here, so a
// command file holds only its path, its body and the words of its messages.
#pragma once

#include <string>

#include "cmd/operations.h"
#include "cmd/run_state.h"
#include "cmd/services.h"
#include "platform/http/client.h"
#include "platform/http/message.h"
#include "platform/http/transport.h"
#include "platform/result.h"

namespace kestrel::cmd {

// One call: the path is appended to the server's base URL as it is; the
// switches add their header after "Authorization", in this order.
struct BearerCall {
  std::string method;
  std::string path;
  std::string body = {};
  bool sendsJson = false;    // "Content-Type: application/json"
  bool acceptsJson = false;  // "Accept: application/json"
  bool ifMatch = false;      // "If-Match: 0"
};

class BearerClient {
 public:
  BearerClient(platform::http::Transport& transport, std::string baseURL, std::string token);

  // The request, or the error of a URL that does not parse (see
  // platform::http::RequestBuilder::buildChecked):
  // callers tell "could not build the request" apart from a failed exchange.
  platform::Result<platform::http::Request> request(const BearerCall& call) const;

  // The answer whatever its status, or the exchange's error.
  platform::Result<platform::http::Response> send(const platform::http::Request& request) const;
  // The same, started now and taken later (see platform::http::Client::start).
  platform::http::PendingCall start(const platform::http::Request& request) const;

 private:
  platform::http::Transport* transport_;
  std::string baseURL_;
  std::string token_;
};

// https://<zoneServiceHost> with the administrator's token.
BearerClient zoneServiceClient(Services& services, const RunState& state);

// The selected zone's UAA server (its LoginURL as stored) with `token`. The
// zone hook selects the zone before any action runs; without one the base is
// "", which no request accepts.
BearerClient zoneUaaClient(Services& services, const RunState& state, std::string token);

// The zone administrator token for the selected zone, through the getToken
// slot (which ends the run itself when there is none).
std::string selectedZoneToken(const RunState& state, const Operations& operations);

}  // namespace kestrel::cmd
