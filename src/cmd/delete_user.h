// The delete command: one machine user of the selected zone removed, named by
// its user name (not checked against the domain policy).
#pragma once

#include <string>
#include <variant>

#include "cmd/bearer_client.h"
#include "cmd/checked_exchange.h"
#include "cmd/operations.h"
#include "cmd/results.h"
#include "cmd/run_state.h"
#include "platform/console/console.h"

namespace kestrel::cmd {

// The action of `delete`: prints "Delete User"; the user name from --username
// or the getUsernameFromZoneAdmin prompt, ending the run with
// kUserNameNotUtf8Line when it is not valid UTF-8; then getToken, getUserID
// and deleteUser, each through its operation slot, which end the run.
void runDeleteUser(platform::console::Console& console, const RunState& state,
                   const Operations& operations);

// DELETE <base>/Users/<id> at the zone's UAA server with the zone
// administrator token, "Content-Type" and "Accept" application/json and "If-Match" "0". The
// id is escaped as one path segment, so an id from the server cannot change
// the path; a UUID passes unchanged. Ends the run:
//   URL not usable           "Could not create request\n", 1
//   exchange failed          "Could not create user. Error <cause>" (no line end), 1
//   not 200 or 204           "Could not Delete User. Status code from UAA <n>" (no line end), 1
//   200 or 204               "Deleted machine user <username>" reported to `done`, 0
[[noreturn]] void deleteUser(platform::console::Console& console, const BearerClient& uaa,
                             const std::string& username, const std::string& id,
                             const ChangeResult& done);

// deleteUser's request without ending the run: done, or the failure with
// deleteUser's message.
Checked<std::monostate> deleteUserById(const BearerClient& uaa, const std::string& id);

// "Deleted machine user <username>", deleteUser's line without its end.
std::string deletedLine(const std::string& username);

}  // namespace kestrel::cmd
