#include "cmd/delete_user.h"

#include "cmd/checked_exchange.h"
#include "cmd/finish.h"
#include "cmd/user_input.h"
#include "platform/text/escape.h"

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
                const std::string& username, const std::string& id, const ChangeResult& done) {
  // Standard SCIM servers answer a deletion with 204 and no body.
  exchangeOrFinish(console, uaa,
                   {.method = "DELETE",
                    .path = "/Users/" + platform::text::escapePathSegment(id),
                    .sendsJson = true,
                    .acceptsJson = true,
                    .ifMatch = true},
                   {200, 204},
                   {.failed = "Could not create user. Error ",
                    .status = "Could not Delete User. Status code from UAA "});
  done.report("Deleted machine user " + username, id, username);
}

}  // namespace kestrel::cmd
