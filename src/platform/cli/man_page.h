// A command tree as sections of a manual page (man(7) macros), so that the
// page lists exactly the commands and flags the program has.
#pragma once

#include <string>
#include <string_view>

#include "platform/cli/command.h"

namespace kestrel::platform::cli {

// Text made safe as the words of a roff line: backslashes doubled as "\e",
// hyphens as "\-", and a leading dot or quote kept from starting a request.
std::string roffText(std::string_view text);

// ".SH COMMANDS": every listed command below `root` (sorted by name, those
// below them indented), each with its usage line, its description and its
// flags; then ".SH OPTIONS" with the root's own flags, the help flag every
// command has and the root's version flag. Descriptions of several lines become paragraphs.
std::string manSections(const Command& root);

}  // namespace kestrel::platform::cli
