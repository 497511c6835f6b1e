// The help and the usage block of a command, as printed by --help, the help
// command and after a flag error.
#pragma once

#include <string>

#include "platform/cli/command.h"

namespace kestrel::platform::cli {

// "Usage:" with the usage lines, the command list, the Flags block and the
// closing hint, ending in one line break.
std::string usageText(const Command& command);

// The description (long, else short) without trailing white space, an empty
// line, then the usage block.
std::string helpText(const Command& command);

// One line per flag, sorted by long name, usage texts in one column three
// blanks after the longest flag part; no line break after the last line.
std::string flagBlock(const Command& command);

}  // namespace kestrel::platform::cli
