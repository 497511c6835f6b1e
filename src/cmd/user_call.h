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

}  // namespace kestrel::cmd
