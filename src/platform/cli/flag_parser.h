// Parsing a command's words against its flags.
//
// --name value, --name=value, -x value, -xvalue, -x=value; shorthands combine
// in one word until a text flag takes the rest of it; a text flag takes the
// next word even when it begins with a dash; "--" ends flag parsing. The first
// error ends parsing. Once every word is read, a flag given together with the
// one it excludes is an error too: "--a and --b cannot be given together",
// and so is one given without the flag it needs: "--a cannot be given
// without --b".
#pragma once

#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/result.h"

namespace kestrel::platform::cli {

// Sets the command's flags and gives the plain words, in order; or the
// message of the first flag error.
platform::Result<std::vector<std::string>> parseFlags(Command& command,
                                                      const std::vector<std::string>& words);

}  // namespace kestrel::platform::cli
