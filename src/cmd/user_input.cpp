/*
 * Settles the user name and password that a request will carry, handing input that cannot be sent
 * to finish with the line that says why.
 */
#include "cmd/user_input.h"

#include "cmd/finish.h"
#include "platform/text/unicode.h"

namespace kestrel::cmd {

std::string usernameToChange(platform::console::Console& console, const std::string& flagValue,
                             const Operations& operations) {
  // An empty flag counts as not given. Either source then passes the same check.
  std::string username = flagValue.empty() ? operations.getUsernameFromZoneAdmin() : flagValue;
  requireUtf8Username(console, username);
  return username;
}

void requireUtf8Username(platform::console::Console& console, const std::string& username) {
  if (!platform::text::isValidUtf8(username)) finish(console, kUserNameNotUtf8Line);
}

void requireSendablePassword(platform::console::Console& console, const std::string& password) {
  // Needs its own test, since an empty string is valid UTF-8.
  if (password.empty()) finish(console, kEmptyPasswordLine);
  if (!platform::text::isValidUtf8(password)) finish(console, kPasswordNotUtf8Line);
}

}  // namespace kestrel::cmd
