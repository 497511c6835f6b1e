// A zone's UAA server: the client-credentials grant and the SCIM user calls.
#pragma once

#include "http_exchange.h"
#include "world.h"

namespace kestrel::sandbox {

// `exchange.host` names the zone (the host of its LoginURL); paths are taken
// below the LoginURL's own path.
HttpResponse answerUaaServer(World& world, const Exchange& exchange);

// Deletes the user named exactly `userName` from the zone whose LoginURL host
// is `lowerHost`, as a SCIM delete would; nothing when there is none. Takes
// the world's mutex.
void removeUserByName(World& world, const std::string& lowerHost, const std::string& userName);

}  // namespace kestrel::sandbox
