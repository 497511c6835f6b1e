/*
 * Deletes the cached token under HOME, along with temporaries of dead runs, and reports the
 * outcome through finish.
 */
#include "cmd/sign_out.h"

#include "cmd/finish.h"
#include "cmd/token_cache_file.h"
#include "platform/files/files.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

void runSignOut(Services& services) {
  auto& console = *services.console;
  const std::string path = cachedTokenPath(services.env);
  // finish ends the run instead of returning, so the branches need no return; without a status
  // argument the run ends with 1.
  if (path.empty()) finish(console, "HOME is not set: cannot locate cached user credentials\n");
  // A temporary left by a killed run is a copy of a token too.
  platform::files::removeDeadRunsTemporaries(path);
  const auto removed = platform::files::removeFile(path);
  if (removed && removed->notFound) {
    finish(console, "Not signed in: no user credentials cached at " + path + "\n", 0);
  }
  if (removed) {
    // The error names the path, so control characters are made visible before printing.
    finish(console, "Could not remove cached user credentials: " +
                        platform::text::visibleText(removed->text) + "\n");
  }
  finish(console, "Signed out: removed " + path + "\n", 0);
}

}  // namespace kestrel::cmd
