// The id lookup: a user's id at the zone's UAA server from its e-mail
// address, for the delete and reset commands.
#pragma once

#include <string>
#include <vector>

#include "cmd/bearer_client.h"
#include "platform/console/console.h"
#include "platform/json/record.h"

namespace kestrel::cmd {

// One element of the lookup's answer.
struct userResponseItem {
  std::string Origin;
  std::string ID;
  std::string Email;
  std::string IdentityZoneID;
};

constexpr auto jsonFields(platform::json::Tag<userResponseItem>) {
  namespace json = platform::json;
  return json::fields(json::field("origin", &userResponseItem::Origin),
                      json::field("id", &userResponseItem::ID),
                      json::field("email", &userResponseItem::Email),
                      json::field("identity_zone_id", &userResponseItem::IdentityZoneID));
}

// The lookup's answer: JSON null reads as an empty list.
using userResponse = std::vector<userResponseItem>;

// POST <base>/v2/ids/Users/emails at the zone's UAA server with
// ["<username>"] and the zone administrator token. Gives the id of the first element whose
// origin is exactly "uaa", as received, once it reads as a UUID
// (platform::text::parseUuid). Every failure prints its message and ends the
// run with status 1:
//   URL not usable           "Could not create request\n"
//   exchange failed          "Could not get user. Error <cause>" (no line end)
//   status other than 200    "Could not get UUID for user. Status code from UAA <n>" (no line end)
//   body not a list          "failed to unmarshal response: <decoder's text>\n"
//   no "uaa" element         "User not found\n"
//   its id not a UUID        "Invalid User\n"
std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
                      const std::string& username);

}  // namespace kestrel::cmd
