/*
 * Deletes one machine user in two layers. The command action gathers a user name and a zone token,
 * uses both to look up the user's id, and passes all three to the delete operation. The lower
 * layer sends the request and returns its outcome as a value, which the operation either reports
 * or turns into the end of the run.
 */
#include "cmd/delete_user.h"

#include "cmd/checked_exchange.h"
#include "cmd/finish.h"
#include "cmd/user_input.h"
#include "platform/text/escape.h"

namespace kestrel::cmd {

void runDeleteUser(platform::console::Console& console, const RunState& state,
                   const Operations& operations) {
  console.out("Delete User\n");
  // The name comes first, so that one which is not valid UTF-8 ends the run before a token is
  // asked for.
  const std::string username = usernameToChange(console, state.deleteUsername, operations);
  const std::string token = selectedZoneToken(state, operations);
  const std::string id = operations.getUserID(token, username);
  operations.deleteUser(token, username, id);
}

Checked<std::monostate> deleteUserById(const BearerClient& uaa, const std::string& id) {
  // Standard SCIM servers answer a deletion with 204 and no body.
  auto response = checkedExchange(uaa,
                                  {.method = "DELETE",
                                   .path = "/Users/" + platform::text::escapePathSegment(id),
                                   .sendsJson = true,
                                   .acceptsJson = true,
                                   .ifMatch = true},
                                  {200, 204},
                                  {.failed = "Could not create user. Error ",
                                   .status = "Could not Delete User. Status code from UAA "});
  if (!response.ok()) return Checked<std::monostate>::failed(std::move(response.failure));
  return {std::monostate{}};
}

void deleteUser(platform::console::Console& console, const BearerClient& uaa,
                const std::string& username, const std::string& id, const ChangeResult& done) {
  // A failure ends the run here, so the line below reports only a deletion that went through.
  valueOrFinish(console, deleteUserById(uaa, id));
  done.report(deletedLine(username), id, username);
}

std::string deletedLine(const std::string& username) { return "Deleted machine user " + username; }

}  // namespace kestrel::cmd
