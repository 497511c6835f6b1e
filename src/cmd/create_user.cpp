#include "cmd/create_user.h"

#include "cmd/checked_exchange.h"
#include "cmd/finish.h"
#include "cmd/user_input.h"
#include "platform/console/word_read.h"
#include "platform/text/quote.h"
#include "records/created_user.h"
#include "records/user_input.h"

namespace kestrel::cmd {
namespace {

// The id the server gave the new user. The user exists whatever the answer
// holds, so an answer without a usable id is no failure: the result says
// that no id is known.
std::optional<std::string> createdUserId(const platform::http::Response& response) {
  if (response.bodyError) return std::nullopt;
  const auto created = platform::json::decode<records::CreatedUser>(response.body);
  if (!created || created->ID.empty()) return std::nullopt;
  return created->ID;
}

std::string invalidEmailLine(const std::string& shown) {
  return "Invalid email address: " + shown + ". Please specify a valid email address.\n";
}

}  // namespace

void runCreateUserCmd(platform::console::Console& console, const RunState& state,
                      const Operations& operations) {
  console.out("Create a Machine User\n");
  std::string username = state.createUsername;
  if (username.empty()) {
    username = operations.MachineUsernamePrompt();
  } else if (!operations.validateEmail(username)) {
    finish(console, invalidEmailLine(platform::text::quote(username)));
  }
  // After validateEmail, which sends nothing, and before the password is
  // asked for in vain.
  requireUtf8Username(console, username);
  std::string password = state.createPassword;
  if (password.empty()) password = operations.MachinePasswordPrompt();
  requireSendablePassword(console, password);
  const std::string token = selectedZoneToken(state, operations);
  operations.createUser(token, username, password);
}

Checked<std::optional<std::string>> postUser(const BearerClient& uaa, const std::string& username,
                                             const std::string& password) {
  const records::userInput body{username, password, {records::emails{username}}};
  auto response = checkedExchange(
      uaa,
      {.method = "POST", .path = "/Users", .body = platform::json::encode(body), .sendsJson = true},
      {201},
      {.failed = "Could not create user. Error ",
       .status = "Could not create user. status code from UAA "});
  if (!response.ok()) return Checked<std::optional<std::string>>::failed(response.failure);
  return {createdUserId(*response.value)};
}

void createUser(platform::console::Console& console, const BearerClient& uaa,
                const std::string& username, const std::string& password,
                const ChangeResult& done) {
  std::optional<std::string> id = valueOrFinish(console, postUser(uaa, username, password));
  done.report(createdLine(username), std::move(id), username);
}

std::string createdLine(const std::string& username) { return "Created machine user " + username; }

UsernameAttempt askMachineUsernameOnce(platform::console::Console& console,
                                       const DomainPolicy& policy) {
  console.out("Username: ");
  console.flush();
  platform::console::WordRead read = platform::console::readWordOrEnd(console);
  const bool accepted = validateEmail(policy, read.word);
  return {std::move(read.word), accepted, read.inputEnded};
}

std::string MachineUsernamePrompt(platform::console::Console& console, const DomainPolicy& policy) {
  for (;;) {
    UsernameAttempt attempt = askMachineUsernameOnce(console, policy);
    if (attempt.accepted) return std::move(attempt.answer);
    // What was typed may hold control characters (a pasted escape
    // sequence); shown raw they would act on the terminal.
    console.out(invalidEmailLine(platform::text::visibleText(attempt.answer)));
    if (attempt.inputEnded) {
      finish(console, "No valid email address was given before the input ended\n");
    }
  }
}

}  // namespace kestrel::cmd
