// The platform's zone service: the zones an administrator manages and the
// secret of each zone's "useradmin" client.
#pragma once

#include "http_exchange.h"
#include "world.h"

namespace kestrel::sandbox {

// Accepts access tokens of the login service of the same profile: the
// production zone host those of the production login host, the e2e zone host
// those of the e2e login host.
HttpResponse answerZoneService(World& world, const Exchange& exchange);

}  // namespace kestrel::sandbox
