#include "cmd/reset_password.h"

#include "cmd/finish.h"
#include "cmd/user_input.h"
#include "platform/text/escape.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

void runResetPwd(platform::console::Console& console, const RunState& state,
                 const Operations& operations) {
  console.out("Reset User Password\n");
  const std::string username = usernameToChange(console, state.resetUsername, operations);
  std::string password = state.resetPassword;
  if (password.empty()) password = operations.getNewPassword();
  requireSendablePassword(console, password);
  const std::string token = selectedZoneToken(state, operations);
  const std::string id = operations.getUserID(token, username);
  operations.setNewPassword(token, username, id, password);
}

void setNewPassword(platform::console::Console& console, const BearerClient& uaa,
                    const std::string& username, const std::string& id,
                    const std::string& newPassword) {
  const auto request =
      uaa.request({.method = "PUT",
                   .path = "/Users/" + platform::text::escapePathSegment(id) + "/password",
                   .body = platform::json::encode(passwordInput{newPassword}),
                   .sendsJson = true,
                   .acceptsJson = true,
                   .ifMatch = true});
  if (!request) finish(console, "Could not create request\n");
  const auto response = uaa.send(*request);
  if (!response) {
    finish(console, "Could not reset password for user. Error " +
                        platform::text::visibleText(response.error().text()) + "\n");
  }
  // Servers that answer a password change with no body say so with 204.
  if (response->status != 200 && response->status != 204) {
    finish(console, "Could not reset password for user. Status code from UAA " +
                        std::to_string(response->status) + "\n");
  }
  finish(console, "Reset password for machine user " + username + "\n", 0);
}

}  // namespace kestrel::cmd
