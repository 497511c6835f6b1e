// What the program knows of and does to its own process: the command line,
// the environment, the home directory, how it was started, crash dumps, and
// how a run ends.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform::process {

// The words of the command line after the program name, as UTF-8.
// POSIX: argv as given. Windows: the process's UTF-16 command line, split by
// the system's rules, since argv is in the ANSI code page and would garble
// other letters (a password given with -p, say).
std::vector<std::string> commandLineWords(int argc, char** argv);

// Environment variables are read through a replaceable lookup, so tests can
// give a routine the environment they want.
// The value of a variable, or nothing when it is not set (set but empty is
// an empty text, which some rules distinguish).
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
Environment processEnvironment();

// A fixed environment, for tests.
Environment fixedEnvironment(std::map<std::string, std::string> values);

// The user's home directory as the platform knows it.
// HOME; on Windows, which rarely sets HOME, USERPROFILE when HOME is unset or
// empty. Empty when neither gives a value: callers then work relative to
// the current directory.
std::string homeDirectory(const Environment& environment);

// Whether the program was started by double-clicking it rather than from a
// command prompt, which on Windows shows as the desktop shell being the
// parent process.
// True only on Windows, when the parent process's executable file name is
// exactly "explorer.exe" (that letter case).
bool launchedFromExplorer();

// The test applied to the parent's executable file name (no directory).
bool isExplorerExecutable(std::string_view fileName);

// Keeps the process's memory, which holds tokens and client secrets, out of
// crash dumps.
// Linux: the process becomes non-dumpable (no core file, no ptrace attach by
// other processes of the same user). Windows: no error-report dialog and no
// report with a dump for a crash. Called first thing in main.
void keepSecretsOutOfCrashDumps();

// Standard input, output and error each opened on the null device when the
// process was started with it closed. Otherwise the first file or socket the
// run opens would take its number: reads meant for the administrator's
// answers would take a server's bytes, and output and trace lines would be
// written into a connection or the token cache file.
// POSIX: /dev/null, read-only for input and write-only for output; false when
// it cannot be opened, and the run must not go on. Windows: nothing to do, as
// a handle the system gives the run never becomes a standard handle; true.
// Called before anything else in main.
bool openClosedStandardStreams();

// Ending the run. A routine that must end the process calls endRun(); the
// exception unwinds to main(), which flushes the console and returns the
// status. Nothing else in the program calls exit().
struct RunEnd {
  int status;
};

[[noreturn]] inline void endRun(int status) { throw RunEnd{status}; }

}  // namespace kestrel::platform::process
