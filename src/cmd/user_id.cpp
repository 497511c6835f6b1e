#include "cmd/user_id.h"

#include <algorithm>

#include "cmd/finish.h"
#include "platform/text/quote.h"
#include "platform/text/uuid.h"

namespace kestrel::cmd {

std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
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
  // The address may also belong to users of other origins (a directory's
  // human users); only the zone's own user is ours to change.
  const auto own = std::find_if(users->begin(), users->end(),
                                [](const userResponseItem& u) { return u.Origin == "uaa"; });
  if (own == users->end()) finish(console, "User not found\n");
  if (!platform::text::parseUuid(own->ID)) finish(console, "Invalid User\n");
  return own->ID;
}

}  // namespace kestrel::cmd
