#include "cmd/delete_user.h"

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

void runDeleteUser(Program& program) {
  program.services.console->out("Delete User\n");
  std::string username = program.state.deleteUsername;
  if (username.empty()) username = program.operations.getUsernameFromZoneAdmin();
  if (!platform::text::isValidUtf8(username)) finish(program, kUserNameNotUtf8Line, 1);
  const std::string token = selectedZoneToken(program);
  const std::string id = program.operations.getUserID(token, username);
  program.operations.deleteUser(token, username, id);
}

void deleteUser(Program& program, const std::string& token, const std::string& username,
                const std::string& id) {
  auto request = newRequest(
      "DELETE", selectedLoginURL(program) + "/Users/" + platform::text::escapePathSegment(id));
  if (!request) finish(program, "Could not create request\n", 1);
  request->headers.push_back({"Authorization", "Bearer " + token});
  request->headers.push_back({"Content-Type", "application/json"});
  request->headers.push_back({"Accept", "application/json"});
  request->headers.push_back({"If-Match", "0"});

  platform::http::Client client(program.services.transport());
  auto response = client.send(*request);
  if (!response) {
    finish(program,
           "Could not create user. Error " + platform::text::visibleText(response.error().text()),
           1);
  }
  // Standard SCIM servers answer a deletion with 204 and no body.
  if (response->status != 200 && response->status != 204) {
    finish(program,
           "Could not Delete User. Status code from UAA " + std::to_string(response->status), 1);
  }
  finish(program, "Deleted machine user " + username + "\n", 0);
}

}  // namespace kestrel::cmd
