// What the create, delete and reset actions share about the zone they work
// on: its UAA server's base URL and the zone administrator token for it.
#pragma once

#include <string>

namespace kestrel::cmd {

struct Program;

// The LoginURL of selectedZone as stored. The zone hook sets the zone before
// any action runs; without one this is "", which no request accepts.
std::string selectedLoginURL(const Program& program);

// The zone administrator token for selectedZone, through the getToken slot
// (which ends the run itself when there is none).
std::string selectedZoneToken(Program& program);

// What create and reset print, ending the run, when the password they would
// send is empty.
inline constexpr const char* kEmptyPasswordLine = "The password must not be empty\n";

// What create, delete and reset print, ending the run before any request
// about the user, when the user name or the password is not valid UTF-8. A
// JSON body cannot carry such bytes: written, they would turn into U+FFFD,
// and different passwords into the same one.
inline constexpr const char* kUserNameNotUtf8Line = "The user name is not valid UTF-8\n";
inline constexpr const char* kPasswordNotUtf8Line = "The password is not valid UTF-8\n";

}  // namespace kestrel::cmd
