#include "cmd/delete_user.h"

#include "cmd/finish.h"
#include "cmd/user_input.h"
#include "platform/text/escape.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

void runDeleteUser(platform::console::Console& console, const RunState& state,
                   const Operations& operations) {
  console.out("Delete User\n");
  const std::string username = usernameToChange(console, state.deleteUsername, operations);
  const std::string token = selectedZoneToken(state, operations);
  const std::string id = operations.getUserID(token, username);
  operations.deleteUser(token, username, id);
}

void deleteUser(platform::console::Console& console, const BearerClient& uaa,
                const std::string& username, const std::string& id) {
  const auto request = uaa.request({.method = "DELETE",
                                    .path = "/Users/" + platform::text::escapePathSegment(id),
                                    .sendsJson = true,
                                    .acceptsJson = true,
                                    .ifMatch = true});
  if (!request) finish(console, "Could not create request\n");
  const auto response = uaa.send(*request);
  if (!response) {
    finish(console,
           "Could not create user. Error " + platform::text::visibleText(response.error().text()));
  }
  // Standard SCIM servers answer a deletion with 204 and no body.
  if (response->status != 200 && response->status != 204) {
    finish(console,
           "Could not Delete User. Status code from UAA " + std::to_string(response->status));
  }
  finish(console, "Deleted machine user " + username + "\n", 0);
}

}  // namespace kestrel::cmd
