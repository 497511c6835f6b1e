#include "cmd/user_id.h"

#include "cmd/finish.h"
#include "platform/text/escape.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"
#include "platform/text/uuid.h"

namespace kestrel::cmd {
namespace {

// The lookup's answer, or the run ends.
userResponse lookUpCandidates(platform::console::Console& console, const BearerClient& uaa,
                              const std::string& username) {
  const std::vector<std::string> addresses{username};
  const auto request = uaa.request({.method = "POST",
                                    .path = "/v2/ids/Users/emails",
                                    .body = platform::json::encode(addresses),
                                    .sendsJson = true});
  if (!request) finish(console, "Could not create request\n");
  const auto response = uaa.send(*request);
  if (!response) {
    finish(console,
           "Could not get user. Error " + platform::text::visibleText(response.error().text()));
  }
  if (response->status != 200) {
    finish(console,
           "Could not get UUID for user. Status code from UAA " + std::to_string(response->status));
  }

  // A body cut short is not reported by itself: the part read is decoded,
  // and the decoder tells whether it was enough.
  auto users = platform::json::decode<userResponse>(response->body);
  if (!users) {
    finish(console, "failed to unmarshal response: " +
                        platform::text::visibleText(users.error().text()) + "\n");
  }
  return std::move(*users);
}

// Whether the user with this id is named `username`; false when the server
// knows no such user. Any other failure ends the run.
bool isNamed(platform::console::Console& console, const BearerClient& uaa, const std::string& id,
             const std::string& username) {
  const auto request = uaa.request({.method = "GET",
                                    .path = "/Users/" + platform::text::escapePathSegment(id),
                                    .acceptsJson = true});
  if (!request) finish(console, "Could not create request\n");
  const auto response = uaa.send(*request);
  if (!response) {
    finish(console, "Could not get user. Error " +
                        platform::text::visibleText(response.error().text()) + "\n");
  }
  if (response->status == 404) return false;
  if (response->status != 200) {
    finish(console,
           "Could not get user. Status code from UAA " + std::to_string(response->status) + "\n");
  }
  // The name decides what is changed: a record cut short is not trusted
  // however much of it decodes.
  if (response->bodyError) {
    finish(console, "Could not get user. Error " +
                        platform::text::visibleText(response->bodyError->text()) + "\n");
  }
  const auto record = platform::json::decode<scimUserName>(response->body);
  if (!record) {
    finish(console, "Could not get user. Error could not unmarshal user record from UAA: " +
                        platform::text::visibleText(record.error().text()) + "\n");
  }
  return platform::text::equalFold(record->UserName, username);
}

}  // namespace

std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
                      const std::string& username) {
  // The lookup answers every user that lists the address among its e-mails,
  // another user's name included, and users of other origins (a directory's
  // human users). Only the zone's own user of that name is ours to change.
  for (const userResponseItem& candidate : lookUpCandidates(console, uaa, username)) {
    if (candidate.Origin != "uaa") continue;
    if (!platform::text::parseUuid(candidate.ID)) finish(console, "Invalid User\n");
    if (isNamed(console, uaa, candidate.ID, username)) return candidate.ID;
  }
  finish(console, "User not found\n");
}

}  // namespace kestrel::cmd
