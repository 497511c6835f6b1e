// The questions the tool asks at the console for whatever the command line
// did not give. Each prints to standard output and reads from standard input;
// a failed or exhausted read gives the empty answer, which the caller judges.
#pragma once

#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace kestrel::cmd {

// What the administrator types to sign in; MFACode is empty when skipped.
struct loginCredentials {
  std::string Username;
  std::string Password;
  std::string MFACode;
};

// Prints `prompt` as it is, reads one answer without echo and ends the line
// the unechoed Enter key left open.
std::string promptPassword(platform::console::Console& console, std::string_view prompt);

// The sign-in questions: user name, password (no echo) and the optional MFA
// code. Not coloured.
loginCredentials readLoginCredentials(platform::console::Console& console);

// Asks for a zone name, in yellow when `colorOn`.
std::string readZoneName(platform::console::Console& console, bool colorOn);

// Asks for a machine user's name, in yellow when `colorOn`.
std::string getUsernameFromZoneAdmin(platform::console::Console& console, bool colorOn);

// Ask for a password twice; when the two answers differ they print
// "Passwords do not match" and end the run with status 1.
std::string MachinePasswordPrompt(platform::console::Console& console);
std::string getNewPassword(platform::console::Console& console);

}  // namespace kestrel::cmd
