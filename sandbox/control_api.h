// The control API under /_sandbox/ on the proxy port itself (plain HTTP, JSON),
// for scripts and tools that drive the sandbox from outside:
//
//   GET    /_sandbox/health                  {"ok":true}
//   GET    /_sandbox/requests                the request log, oldest first
//   DELETE /_sandbox/requests                empties it
//   GET    /_sandbox/faults                  [{"id":…, fault…}]
//   POST   /_sandbox/faults                  a fault (see sandbox_json.h) → {"id":…}
//   DELETE /_sandbox/faults[/<id>]           removes all faults, or one
//   POST   /_sandbox/mint                    {"alg","claims","header","keyPem",
//                                             "hmacSecret","pssSaltLength"} → {"token"}
//   POST   /_sandbox/next-password-token     {"token"}: the next password grant's answer
//   GET    /_sandbox/public-key              {"value": PEM}
//   GET    /_sandbox/counters                {host: {"connections","handshakes",
//                                              "fullHandshakes","resumedHandshakes",
//                                              "http2Streams","idleClosed"}}
//   DELETE /_sandbox/counters                zeroes them
//   GET    /_sandbox/hosts                   {host: {"idleTimeoutMs","protocols"}}
//   POST   /_sandbox/hosts                   {"host","idleTimeoutMs","protocols"}: one
//                                             host's settings, in place of its old ones
//   DELETE /_sandbox/hosts                   back to the defaults for every host
//   GET    /_sandbox/state                   admins, zones and users, seed format
//   POST   /_sandbox/reset                   back to the seed started with, or to
//                                             the seed in the body
#pragma once

#include "http_exchange.h"
#include "sandbox.h"

namespace kestrel::sandbox {

HttpResponse answerControl(Sandbox& sandbox, const HttpRequest& request);

}  // namespace kestrel::sandbox
