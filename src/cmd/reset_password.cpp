#include "cmd/reset_password.h"

#include "cmd/new_request.h"
#include "cmd/program.h"
#include "cmd/user_call.h"
#include "platform/http/client.h"
#include "platform/process/run_end.h"
#include "platform/text/escape.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace kestrel::cmd {
namespace {

[[noreturn]] void finish(Program& program, const std::string& message, int status) {
  program.services.console->out(message);
  platform::process::endRun(status);
}

}  // namespace

void runResetPwd(Program& program) {
  program.services.console->out("Reset User Password\n");
  std::string username = program.state.resetUsername;
  if (username.empty()) username = program.operations.getUsernameFromZoneAdmin();
  if (!platform::text::isValidUtf8(username)) finish(program, kUserNameNotUtf8Line, 1);
  std::string password = program.state.resetPassword;
  if (password.empty()) password = program.operations.getNewPassword();
  if (password.empty()) finish(program, kEmptyPasswordLine, 1);
  if (!platform::text::isValidUtf8(password)) finish(program, kPasswordNotUtf8Line, 1);
  const std::string token = selectedZoneToken(program);
  const std::string id = program.operations.getUserID(token, username);
  program.operations.setNewPassword(token, username, id, password);
}

void setNewPassword(Program& program, const std::string& token, const std::string& username,
                    const std::string& id, const std::string& newPassword) {
  const std::string url =
      selectedLoginURL(program) + "/Users/" + platform::text::escapePathSegment(id) + "/password";
  auto request = newRequest("PUT", url, platform::json::encode(passwordInput{newPassword}));
  if (!request) finish(program, "Could not create request\n", 1);
  request->headers.push_back({"Authorization", "Bearer " + token});
  request->headers.push_back({"Content-Type", "application/json"});
  request->headers.push_back({"Accept", "application/json"});
  request->headers.push_back({"If-Match", "0"});

  platform::http::Client client(program.services.transport());
  auto response = client.send(*request);
  if (!response) {
    finish(program,
           "Could not reset password for user. Error " +
               platform::text::visibleText(response.error().text()) + "\n",
           1);
  }
  // Servers that answer a password change with no body say so with 204.
  if (response->status != 200 && response->status != 204) {
    finish(program,
           "Could not reset password for user. Status code from UAA " +
               std::to_string(response->status) + "\n",
           1);
  }
  finish(program, "Reset password for machine user " + username + "\n", 0);
}

}  // namespace kestrel::cmd
