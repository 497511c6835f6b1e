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

// What the candidate check reads of a SCIM user record: its user name. The
// other members are left unread, so that an odd one cannot stop a deletion.
struct scimUserName {
  std::string UserName;
};

constexpr auto jsonFields(platform::json::Tag<scimUserName>) {
  namespace json = platform::json;
  return json::fields(json::field("userName", &scimUserName::UserName));
}

// POST <base>/v2/ids/Users/emails at the zone's UAA server with
// ["<username>"] and the zone administrator token. The server answers every
// user that lists the address among its e-mails, so each element whose
// origin is exactly "uaa" is only a candidate: in the answer's order, its id
// must read as a UUID (platform::text::parseUuid), and its SCIM record,
// GET <base>/Users/<id> (the id escaped as one path segment, "Accept"
// application/json), must have a userName equal to `username` under simple
// case folding. Gives the id of the first candidate that passes, as received;
// a candidate answered with 404 is not the user. Every failure prints its
// message and ends the run with status 1:
//   URL not usable           "Could not create request\n"
//   lookup exchange failed   "Could not get user. Error <cause>" (no line end)
//   lookup status not 200    "Could not get UUID for user. Status code from UAA <n>" (no line end)
//   body not a list          "failed to unmarshal response: <decoder's text>\n"
//   a candidate's id not a UUID "Invalid User\n"
//   record exchange failed, or its body cut short
//                            "Could not get user. Error <cause>\n"
//   record status not 200 or 404
//                            "Could not get user. Status code from UAA <n>\n"
//   record not an object     "Could not get user. Error could not unmarshal user record from UAA:
//                            <decoder's text>\n"
//   no candidate passes      "User not found\n"
std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
                      const std::string& username);

}  // namespace kestrel::cmd
