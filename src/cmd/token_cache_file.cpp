#include "cmd/token_cache_file.h"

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
  if (auto err = files::makeDirectories(dir, 0700)) r.error = err->text;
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
  const std::string path = files::joinPath({home(env), kCacheDirName, kCacheFileName});
  auto read = files::readWholeFile(path, kMaxCachedTokenBytes);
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

}  // namespace kestrel::cmd
