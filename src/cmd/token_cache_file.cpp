#include "cmd/token_cache_file.h"

#include "cmd/finish.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

namespace files = platform::files;
using platform::text::quote;

namespace {

constexpr char kCacheDirName[] = ".tarvex-cli";
constexpr char kCacheFileName[] = "credentials";
// Far above any token; a longer file is not read into memory.
constexpr std::size_t kMaxCachedTokenBytes = std::size_t{1} << 20;

std::string home(const platform::process::Environment& env) {
  return platform::process::homeDirectory(env);
}

}  // namespace

AuthFileResult authFile(const platform::process::Environment& env) {
  const std::string dir = files::joinPath({home(env), kCacheDirName});
  AuthFileResult r{files::joinPath({dir, kCacheFileName}), std::nullopt};
  // The working directory is no place for a secret: anyone may have started
  // the run there, and a later run elsewhere would not find it.
  if (home(env).empty()) {
    r.error = "HOME is not set";
    return r;
  }
  // A cache directory reached through a link, or in a home another user
  // owns, may be anyone's: a run as root with a user's HOME would otherwise
  // write its token wherever they point it. Judged before anything is made
  // there, and again once the directory exists.
  if (auto err = files::checkDirectoryPlace(dir); err && !err->notFound) {
    r.error = err->text;
    return r;
  }
  if (auto err = files::makeDirectories(dir, 0700)) {
    r.error = err->text;
  } else if (auto place = files::checkDirectoryPlace(dir)) {
    r.error = place->text;
  }
  return r;
}

void saveToken(platform::console::Console& console, const std::string& path,
               const std::string& token) {
  // Written to a new file and renamed over the old one: two runs saving at
  // once must leave one whole token, never a mix of both.
  const auto err = files::replaceFileContent(path, token, 0600);
  if (!err) return;
  if (err->creating) {
    console.out("failed to create file " + quote(path) + " to save token: " + err->error.text +
                "\n");
  } else {
    console.out("failed to save token to file " + quote(path) + ": " + err->error.text + "\n");
  }
}

std::string readUserCredentials(platform::console::Console& console,
                                const platform::process::Environment& env) {
  // Without a home the file could only be looked for in the working
  // directory, where another user may have left one of theirs; and no token
  // of this run could be kept either, so there is no point signing in.
  if (home(env).empty()) {
    finish(console, "HOME is not set: cannot locate cached user credentials\n");
  }
  const std::string path = files::joinPath({home(env), kCacheDirName, kCacheFileName});
  // Whatever a run killed while saving left behind is one more copy of a
  // token; it goes as soon as any run looks at the cache.
  files::removeDeadRunsTemporaries(path);
  // Only a file no other user can have put there or replaced: a token
  // planted by someone else would make this run act as them.
  auto read = files::readOwnFile(path, kMaxCachedTokenBytes);
  if (read.error && read.error->notFound) {
    console.out("No user credentials cached at " + path + "\n");
    return "";
  }
  if (read.error) {
    console.out("Could not read cached user credentials at " + path + ": " + read.error->text +
                "\n");
    return "";
  }
  console.out("Trying cached user credentials found at " + path + "\n");
  return std::move(read.content);
}

std::string cachedTokenPath(const platform::process::Environment& env) {
  if (home(env).empty()) return "";
  return files::joinPath({home(env), kCacheDirName, kCacheFileName});
}

CachedToken readCachedToken(const platform::process::Environment& env) {
  CachedToken cached{cachedTokenPath(env), "", std::nullopt};
  if (cached.path.empty()) return cached;
  auto read = files::readOwnFile(cached.path, kMaxCachedTokenBytes);
  cached.token = std::move(read.content);
  cached.error = std::move(read.error);
  return cached;
}

}  // namespace kestrel::cmd
