#include "cmd/user_id.h"

#include "cmd/checked_exchange.h"
#include "cmd/finish.h"
#include "platform/text/escape.h"
#include "platform/text/unicode.h"
#include "platform/text/uuid.h"
#include "records/scim_user_name.h"
#include "records/user_response_item.h"

namespace kestrel::cmd {
namespace {

// The lookup's answer, or the run ends.
records::userResponse lookUpCandidates(platform::console::Console& console, const BearerClient& uaa,
                                       const std::string& username) {
  const std::vector<std::string> addresses{username};
  const auto response =
      exchangeOrFinish(console, uaa,
                       {.method = "POST",
                        .path = "/v2/ids/Users/emails",
                        .body = platform::json::encode(addresses),
                        .sendsJson = true},
                       {200},
                       {.failed = "Could not get user. Error ",
                        .status = "Could not get UUID for user. Status code from UAA "});
  // A body cut short is not reported by itself: the part read is decoded,
  // and the decoder tells whether it was enough.
  return decodeOrFinish<records::userResponse>(console, response,
                                               {.undecodable = "failed to unmarshal response: "});
}

// Whether the user with this id is named `username`; false when the server
// knows no such user. Any other failure ends the run.
bool isNamed(platform::console::Console& console, const BearerClient& uaa, const std::string& id,
             const std::string& username) {
  const auto response = exchangeOrFinish(console, uaa,
                                         {.method = "GET",
                                          .path = "/Users/" + platform::text::escapePathSegment(id),
                                          .acceptsJson = true},
                                         {200, 404},
                                         {.failed = "Could not get user. Error ",
                                          .status = "Could not get user. Status code from UAA ",
                                          .lineEnd = "\n"});
  if (response.status == 404) return false;
  // The name decides what is changed: a record cut short is not trusted
  // however much of it decodes.
  const auto record = decodeOrFinish<records::scimUserName>(
      console, response,
      {.undecodable = "Could not get user. Error could not unmarshal user record from UAA: ",
       .cutShort = "Could not get user. Error "});
  return platform::text::equalFold(record.UserName, username);
}

}  // namespace

std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
                      const std::string& username) {
  // The lookup answers every user that lists the address among its e-mails,
  // another user's name included, and users of other origins (a directory's
  // human users). Only the zone's own user of that name is ours to change.
  for (const records::userResponseItem& candidate : lookUpCandidates(console, uaa, username)) {
    if (candidate.Origin != "uaa") continue;
    if (!platform::text::parseUuid(candidate.ID)) finish(console, "Invalid User\n");
    if (isNamed(console, uaa, candidate.ID, username)) return candidate.ID;
  }
  finish(console, "User not found\n");
}

}  // namespace kestrel::cmd
