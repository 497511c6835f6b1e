// The token cache file: the administrator's access token kept between runs
// under the home directory, as the bare bytes of the token.
#pragma once

#include <optional>
#include <string>

#include "platform/console/console.h"
#include "platform/files/files.h"
#include "platform/process/process.h"

namespace kestrel::cmd {

struct AuthFileResult {
  std::string path;                  // given in every case
  std::optional<std::string> error;  // the cache directory could not be created or used
};

// The path of the token cache file; makes sure its directory exists. With no
// home directory (HOME unset or empty) the error says so and nothing is made;
// a cache directory that files::checkDirectoryPlace refuses (a link, a home
// of another user's) is an error too, and nothing is made in such a home.
AuthFileResult authFile(const platform::process::Environment& env);

// Writes the token; failures are printed, not returned.
void saveToken(platform::console::Console& console, const std::string& path,
               const std::string& token);

// The cached token, or "" when there is none; prints one line about the file.
// Reads only a file of the running user's in a directory no one else may
// write in, reached through no link (files::readOwnFile); removes the
// temporaries of runs killed while saving. With no home directory it prints
// "HOME is not set: cannot locate cached user credentials" and ends the run
// with status 1.
std::string readUserCredentials(platform::console::Console& console,
                                const platform::process::Environment& env);

// The token cache file's path without making anything; "" with no home
// directory.
std::string cachedTokenPath(const platform::process::Environment& env);

// The cached token read as readUserCredentials reads it (same file, same
// checks, same bound), without printing a word: the path, and the token or
// why there is none. Nothing is removed.
struct CachedToken {
  std::string path;  // "" with no home directory
  std::string token;
  std::optional<platform::files::Error> error;
};
CachedToken readCachedToken(const platform::process::Environment& env);

}  // namespace kestrel::cmd
