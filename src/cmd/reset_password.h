// The reset command: a new password for one machine user of the selected
// zone, authorised by the zone administrator token alone (the old password is
// neither asked for nor sent).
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

// The action of `reset`: prints "Reset User Password"; the user name from
// --username or getUsernameFromZoneAdmin; the new password from --password
// (as given, unconfirmed) or getNewPassword; then getToken, getUserID and
// setNewPassword. Everything is asked before the token is requested; a user
// name that is not valid UTF-8 ends the run with kUserNameNotUtf8Line before
// the password is asked for, an empty password with kEmptyPasswordLine and
// one that is not valid UTF-8 with kPasswordNotUtf8Line before the token.
// Each step goes through its operation slot; those end the run.
void runResetPwd(platform::console::Console& console, const RunState& state,
                 const Operations& operations);

// PUT <base>/Users/<id>/password at the zone's UAA server with {"password":...},
// the zone administrator token, "Content-Type" and "Accept"
// application/json and "If-Match" "0". The id is escaped as one path
// segment (a UUID passes unchanged). Ends the run:
//   URL not usable           "Could not create request\n", 1
//   exchange failed          "Could not reset password for user. Error <cause>\n", 1
//   not 200 or 204           "Could not reset password for user. Status code from UAA <n>\n", 1
//   200 or 204               "Reset password for machine user <username>" reported to
//                            `done`, 0
[[noreturn]] void setNewPassword(platform::console::Console& console, const BearerClient& uaa,
                                 const std::string& username, const std::string& id,
                                 const std::string& newPassword, const ChangeResult& done);

// setNewPassword's request without ending the run: done, or the failure with
// setNewPassword's message.
Checked<std::monostate> putNewPassword(const BearerClient& uaa, const std::string& id,
                                       const std::string& newPassword);

// "Reset password for machine user <username>", setNewPassword's line
// without its end.
std::string resetLine(const std::string& username);

}  // namespace kestrel::cmd
