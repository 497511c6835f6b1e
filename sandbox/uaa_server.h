// A zone's UAA server: the client-credentials grant and the SCIM user calls.
#pragma once

#include "http_exchange.h"
#include "world.h"

namespace kestrel::sandbox {

// `exchange.host` names the zone (the host of its LoginURL); paths are taken
// below the LoginURL's own path.
HttpResponse answerUaaServer(World& world, const Exchange& exchange);

}  // namespace kestrel::sandbox
