/*
 * Gathers a user name and a new password, then passes them through the operation slots that fetch
 * a token, look up the user's id and send the change. putNewPassword builds the request and
 * returns its outcome as a value. setNewPassword turns that outcome into the end of the run, by
 * way of valueOrFinish on failure and ChangeResult::report on success.
 */
#include "cmd/reset_password.h"

#include "cmd/checked_exchange.h"
#include "cmd/finish.h"
#include "cmd/user_input.h"
#include "platform/text/escape.h"
#include "records/password_input.h"

namespace kestrel::cmd {

void runResetPwd(platform::console::Console& console, const RunState& state,
                 const Operations& operations) {
  console.out("Reset User Password\n");
  const std::string username = usernameToChange(console, state.resetUsername, operations);
  std::string password = state.resetPassword;
  // An empty string counts as no flag given, so an empty --password asks too. The check that
  // follows covers the password from either source.
  if (password.empty()) password = operations.getNewPassword();
  requireSendablePassword(console, password);
  const std::string token = selectedZoneToken(state, operations);
  const std::string id = operations.getUserID(token, username);
  operations.setNewPassword(token, username, id, password);
}

Checked<std::monostate> putNewPassword(const BearerClient& uaa, const std::string& id,
                                       const std::string& newPassword) {
  // Servers that answer a password change with no body say so with 204.
  auto response =
      checkedExchange(uaa,
                      {.method = "PUT",
                       .path = "/Users/" + platform::text::escapePathSegment(id) + "/password",
                       .body = platform::json::encode(records::passwordInput{newPassword}),
                       .sendsJson = true,
                       .acceptsJson = true,
                       .ifMatch = true},
                      {200, 204},
                      {.failed = "Could not reset password for user. Error ",
                       .status = "Could not reset password for user. Status code from UAA ",
                       .lineEnd = "\n"});
  // The failure already holds the message to print, with its line end, so it is handed on
  // unchanged.
  if (!response.ok()) return Checked<std::monostate>::failed(std::move(response.failure));
  return {std::monostate{}};
}

void setNewPassword(platform::console::Console& console, const BearerClient& uaa,
                    const std::string& username, const std::string& id,
                    const std::string& newPassword, const ChangeResult& done) {
  // Goes on only when the change went through, so the report below cannot announce one that
  // failed.
  valueOrFinish(console, putNewPassword(uaa, id, newPassword));
  done.report(resetLine(username), id, username);
}

std::string resetLine(const std::string& username) {
  return "Reset password for machine user " + username;
}

}  // namespace kestrel::cmd
