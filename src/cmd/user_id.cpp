#include "cmd/user_id.h"

#include <algorithm>

#include "cmd/new_request.h"
#include "cmd/program.h"
#include "cmd/user_call.h"
#include "platform/http/client.h"
#include "platform/process/run_end.h"
#include "platform/text/quote.h"
#include "platform/text/uuid.h"

namespace kestrel::cmd {
namespace {

[[noreturn]] void fail(Program& program, const std::string& message) {
  program.services.console->out(message);
  platform::process::endRun(1);
}

}  // namespace

std::string getUserID(Program& program, const std::string& token, const std::string& username) {
  const std::vector<std::string> addresses{username};
  auto request = newRequest("POST", selectedLoginURL(program) + "/v2/ids/Users/emails",
                            platform::json::encode(addresses));
  if (!request) fail(program, "Could not create request\n");
  request->headers.push_back({"Authorization", "Bearer " + token});
  request->headers.push_back({"Content-Type", "application/json"});

  platform::http::Client client(program.services.transport());
  auto response = client.send(*request);
  if (!response) {
    fail(program,
         "Could not get user. Error " + platform::text::visibleText(response.error().text()));
  }
  if (response->status != 200) {
    fail(program,
         "Could not get UUID for user. Status code from UAA " + std::to_string(response->status));
  }

  // A body cut short is not reported by itself: the part read is decoded,
  // and the decoder tells whether it was enough.
  auto users = platform::json::decode<userResponse>(response->body);
  if (!users) {
    fail(program, "failed to unmarshal response: " +
                      platform::text::visibleText(users.error().text()) + "\n");
  }
  // The address may also belong to users of other origins (a directory's
  // human users); only the zone's own user is ours to change.
  const auto own = std::find_if(users->begin(), users->end(),
                                [](const userResponseItem& u) { return u.Origin == "uaa"; });
  if (own == users->end()) fail(program, "User not found\n");
  const std::string& id = own->ID;
  if (!platform::text::parseUuid(id)) fail(program, "Invalid User\n");
  return id;
}

}  // namespace kestrel::cmd
