// The words of the command line after the program name, as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace kestrel::platform::process {

// POSIX: argv as given. Windows: the process's UTF-16 command line, split by
// the system's rules, since argv is in the ANSI code page and would garble
// other letters (a password given with -p, say).
std::vector<std::string> commandLineWords(int argc, char** argv);

}  // namespace kestrel::platform::process
