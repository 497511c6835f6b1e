// What create, delete and reset gather before anything is sent about the
// user: its name and, for create and reset, a password, each checked the same
// way.
#pragma once

#include <string>

#include "cmd/operations.h"
#include "platform/console/console.h"

namespace kestrel::cmd {

// What create and reset print, ending the run, when the password they would
// send is empty.
inline constexpr const char* kEmptyPasswordLine = "The password must not be empty\n";

// What create, delete and reset print, ending the run before any request
// about the user, when the user name or the password is not valid UTF-8. A
// JSON body cannot carry such bytes: written, they would turn into U+FFFD,
// and different passwords into the same one.
inline constexpr const char* kUserNameNotUtf8Line = "The user name is not valid UTF-8\n";
inline constexpr const char* kPasswordNotUtf8Line = "The password is not valid UTF-8\n";

// The name of the user that delete or reset changes: `flagValue`, or when it
// is empty the answer of the getUsernameFromZoneAdmin slot. One that is not
// valid UTF-8 ends the run with kUserNameNotUtf8Line.
std::string usernameToChange(platform::console::Console& console, const std::string& flagValue,
                             const Operations& operations);

// Ends the run with kUserNameNotUtf8Line when `username` is not valid UTF-8.
void requireUtf8Username(platform::console::Console& console, const std::string& username);

// Ends the run with kEmptyPasswordLine or kPasswordNotUtf8Line when the
// password cannot be sent. The prompts accept an empty answer (Enter, or a
// script's empty line); no account is left that anyone could sign in to
// without a password.
void requireSendablePassword(platform::console::Console& console, const std::string& password);

}  // namespace kestrel::cmd
