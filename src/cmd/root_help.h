// The long description of the root command, built at start-up with the
// current year for its legal notice.
#pragma once

#include <string>

#include "platform/clock/clock.h"

namespace kestrel::cmd {

// Two lines about the tool, an empty line and a four-line legal notice whose
// first line carries `year`; ends with a line break.
std::string rootHelpText(int year);

// The calendar year of the clock's "now" in the local time zone.
int localYear(const platform::clock::Clock& clock);

}  // namespace kestrel::cmd
