// The create command: one machine user in the selected zone, named by an
// e-mail address that the domain policy allows, with that address as its only
// e-mail.
#pragma once

#include <string>

#include "cmd/bearer_client.h"
#include "cmd/checked_exchange.h"
#include "cmd/domain_policy.h"
#include "cmd/operations.h"
#include "cmd/results.h"
#include "cmd/run_state.h"
#include "platform/console/console.h"

namespace kestrel::cmd {

// The action of `create`: prints "Create a Machine User"; the user name from
// --username (refused by validateEmail: "Invalid email address: %q. Please
// specify a valid email address.\n", status 1) or MachineUsernamePrompt; the
// password from --password (as given, unconfirmed) or MachinePasswordPrompt;
// then getToken and createUser. Every step goes through its operation slot;
// everything is gathered before the token is requested. A user name that
// validateEmail accepted but that is not valid UTF-8 ends the run with
// kUserNameNotUtf8Line before the password is asked for; an empty password
// ends it with kEmptyPasswordLine, one that is not valid UTF-8 with
// kPasswordNotUtf8Line, before the token.
void runCreateUserCmd(platform::console::Console& console, const RunState& state,
                      const Operations& operations);

// POST <base>/Users at the zone's UAA server with the userInput body (one e-mail,
// the user name), the zone administrator token and "Content-Type"
// application/json. Ends the run:
//   URL not usable           "Could not create request\n", 1
//   exchange failed          "Could not create user. Error <cause>" (no line end), 1
//   status other than 201    "Could not create user. status code from UAA <n>" (no line end), 1
//   201                      "Created machine user <username>" reported to `done` with the
//                            id the answer gives (none when it gives none), 0
[[noreturn]] void createUser(platform::console::Console& console, const BearerClient& uaa,
                             const std::string& username, const std::string& password,
                             const ChangeResult& done);

// createUser's request without ending the run: the new user's id (none when
// the answer gives none), or the failure with createUser's message.
Checked<std::optional<std::string>> postUser(const BearerClient& uaa, const std::string& username,
                                             const std::string& password);

// "Created machine user <username>", createUser's line without its end.
std::string createdLine(const std::string& username);

// One attempt of the user-name prompt: the answer and whether validateEmail
// (called directly, not through its slot) accepted it.
struct UsernameAttempt {
  std::string answer;
  bool accepted = false;
  // The read met the end of standard input: asking again cannot help.
  bool inputEnded = false;
};
UsernameAttempt askMachineUsernameOnce(platform::console::Console& console,
                                       const DomainPolicy& policy);

// Asks "Username: " until validateEmail accepts the answer, printing
// "Invalid email address: <answer>. Please specify a valid email address.\n"
// after each refusal, the answer as visibleText shows it. Once a refused answer was the last the
// input held, it prints "No valid email address was given before the input ended\n" and ends the
// run with status 1, instead of asking for ever.
std::string MachineUsernamePrompt(platform::console::Console& console, const DomainPolicy& policy);

}  // namespace kestrel::cmd
