// The zone administrator token: the secret of the zone's "useradmin" client
// from the zone service, then a client-credentials grant at the zone's UAA
// server. Neither the secret nor the token is printed, logged or kept beyond
// the call that needs it.
#pragma once

#include <string>

#include "platform/result.h"
#include "records/orlan_identity_zone.h"

#include "cmd/run_state.h"
#include "cmd/services.h"

namespace kestrel::cmd {

// The client every grant names, whatever the credentials answer calls it.
inline constexpr char kUserAdminClientID[] = "useradmin";

// The token for `zone`, never empty: the useradmin secret, then the grant at
// zone.LoginURL + "/oauth/token" (appended unchanged). Without a token it
// prints "Could not get client token" and ends the run with status 1.
std::string getToken(Services& services, const RunState& state,
                     const records::OrlanIdentityZone& zone);

// GET https://<zoneServiceHost>/v1/orlan/zones/<zoneID>/credentials?clientID=useradmin
// with the administrator's token. The id is escaped as one path segment: an
// ordinary id or UUID is unchanged, and no id can reshape the URL. Gives the
// secret, empty when the answer has none; every failure prints its message
// (no line end, the error in it as visibleText shows it) and ends the run
// with status 1. A status other than 200 prints "Could not get zones for
// user. Error non 200 response: status code <n>"; the body is left out,
// since nothing says what a refusal may echo.
std::string getUserAdminClientSecret(Services& services, const RunState& state,
                                     const std::string& zoneID);
// The same without ending the run: the error's text is the message.
platform::Result<std::string> fetchUserAdminClientSecret(Services& services, const RunState& state,
                                                         const std::string& zoneID);

// The client-credentials grant: POST to `url` with the form fields client_id,
// client_secret and grant_type in that (byte) order. Gives the access token,
// or prints one line and gives "" on any failure; never ends the run.
std::string getAccessToken(Services& services, const std::string& clientID,
                           const std::string& clientSecret, const std::string& url);
// The same without printing: the token (empty when the answer's is), or the
// error whose text is the line getAccessToken prints, without its end.
platform::Result<std::string> fetchAccessToken(Services& services, const std::string& clientID,
                                               const std::string& clientSecret,
                                               const std::string& url);

// getToken as a value, for a run that fetches the token again mid-way and
// must not end for it: never prints. The error says "Could not get client
// token", then after ": " the grant's failure, or is the secret's failure.
platform::Result<std::string> fetchZoneToken(Services& services, const RunState& state,
                                             const records::OrlanIdentityZone& zone);

}  // namespace kestrel::cmd
