#include "cmd/create_user.h"

#include "cmd/domain_policy.h"
#include "cmd/new_request.h"
#include "cmd/program.h"
#include "cmd/user_call.h"
#include "platform/console/word_read.h"
#include "platform/http/client.h"
#include "platform/process/run_end.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace kestrel::cmd {
namespace {

[[noreturn]] void finish(Program& program, const std::string& message, int status) {
  program.services.console->out(message);
  platform::process::endRun(status);
}

std::string invalidEmailLine(const std::string& shown) {
  return "Invalid email address: " + shown + ". Please specify a valid email address.\n";
}

}  // namespace

void runCreateUserCmd(Program& program) {
  program.services.console->out("Create a Machine User\n");
  std::string username = program.state.createUsername;
  if (username.empty()) {
    username = program.operations.MachineUsernamePrompt();
  } else if (!program.operations.validateEmail(username)) {
    finish(program, invalidEmailLine(platform::text::quote(username)), 1);
  }
  // After validateEmail, which sends nothing, and before the password is
  // asked for in vain.
  if (!platform::text::isValidUtf8(username)) finish(program, kUserNameNotUtf8Line, 1);
  std::string password = program.state.createPassword;
  if (password.empty()) password = program.operations.MachinePasswordPrompt();
  // The prompts accept an empty answer (Enter, or a script's empty line); no
  // account is made that anyone could sign in to without a password.
  if (password.empty()) finish(program, kEmptyPasswordLine, 1);
  if (!platform::text::isValidUtf8(password)) finish(program, kPasswordNotUtf8Line, 1);
  const std::string token = selectedZoneToken(program);
  program.operations.createUser(token, username, password);
}

void createUser(Program& program, const std::string& token, const std::string& username,
                const std::string& password) {
  const userInput body{username, password, {emails{username}}};
  auto request =
      newRequest("POST", selectedLoginURL(program) + "/Users", platform::json::encode(body));
  if (!request) finish(program, "Could not create request\n", 1);
  request->headers.push_back({"Authorization", "Bearer " + token});
  request->headers.push_back({"Content-Type", "application/json"});

  platform::http::Client client(program.services.transport());
  auto response = client.send(*request);
  if (!response) {
    finish(program,
           "Could not create user. Error " + platform::text::visibleText(response.error().text()),
           1);
  }
  if (response->status != 201) {
    finish(program,
           "Could not create user. status code from UAA " + std::to_string(response->status), 1);
  }
  finish(program, "Created machine user " + username + "\n", 0);
}

UsernameAttempt machineUsernamePrompt(Program& program) {
  platform::console::Console& console = *program.services.console;
  console.out("Username: ");
  console.flush();
  platform::console::WordRead read = platform::console::readWordOrEnd(console);
  const bool accepted = validateEmail(domainPolicyOf(program), read.word);
  return {std::move(read.word), accepted, read.inputEnded};
}

std::string MachineUsernamePrompt(Program& program) {
  for (;;) {
    UsernameAttempt attempt = machineUsernamePrompt(program);
    if (attempt.accepted) return std::move(attempt.answer);
    program.services.console->out(invalidEmailLine(attempt.answer));
    if (attempt.inputEnded) {
      finish(program, "No valid email address was given before the input ended\n", 1);
    }
  }
}

}  // namespace kestrel::cmd
