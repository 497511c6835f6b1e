// The id lookup: a user's id at the zone's UAA server from its e-mail
// address, for the delete and reset commands.
#pragma once

#include <string>
#include <vector>

#include "cmd/bearer_client.h"
#include "cmd/checked_exchange.h"
#include "platform/console/console.h"
#include "records/user_response_item.h"

namespace kestrel::cmd {

// POST <base>/v2/ids/Users/emails at the zone's UAA server with
// ["<username>"] and the zone administrator token. The server answers every
// user that lists the address among its e-mails, so each element whose
// origin is exactly "uaa" is only a candidate: every candidate's id must read
// as a UUID (platform::text::parseUuid) before anything else is asked, and
// then each candidate's SCIM record is read, once per id, in the answer's
// order: GET <base>/Users/<id> (the id escaped as one path segment, "Accept"
// application/json). A record answered with 404, or one whose "id" is not
// the id asked for, is not the user. Of the others, the user is the one
// whose userName equals `username` byte for byte; only when none does, the
// one whose userName equals it but for the letter case of ASCII letters
// (never under Unicode case folding). Gives that id, as received. Every
// failure prints its message and ends the run with status 1:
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
//   no candidate is named so "User not found\n"
//   two or more at the level that decides
//                            "More than one user answers to <username>: <id>, <id>...\n"
//                            (the name and ids as visibleText shows them)
std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
                      const std::string& username);

// getUserID without ending the run: the id, or the failure with the message
// getUserID prints for it; "User not found" is of kind kNotFound.
Checked<std::string> lookUpUserID(const BearerClient& uaa, const std::string& username);

// The lookup alone, for many addresses at once: every element of the
// answer, in its order (one per address and user that lists it, each with
// the address it matched as "email"). Its failures are lookUpUserID's.
Checked<records::userResponse> lookUpCandidates(const BearerClient& uaa,
                                                const std::vector<std::string>& addresses);

// What lookUpUserID does once the lookup answered `candidates` for
// `username`: the ids checked, the records read, the user named so decided,
// with the same failures.
Checked<std::string> userIdAmong(const BearerClient& uaa, const std::string& username,
                                 const records::userResponse& candidates);

}  // namespace kestrel::cmd
