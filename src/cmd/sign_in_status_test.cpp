/*
 * Tests the status and sign-out commands on a rig that supplies the console, the environment, a
 * transport that records requests and the cache file's path. The status cases come from a table
 * and check the result, the output, the requests sent and whether the cache file is still there.
 * The sign-out tests run the command through runStatus to get its exit status, then look at what
 * is left on disk.
 */
#include "cmd/sign_in_status.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cmd/sign_out.h"
#include "run_status.h"
#include "sign_in_test_rig.h"

namespace kestrel::cmd {
namespace {

using kestrel::testing::kNow;
using kestrel::testing::loginToken;
using kestrel::testing::SignInServices;

// Makes the parent directories first, since an ofstream does not create them and would fail
// silently. The stream is a temporary, so the content is flushed and the file closed when the
// statement ends.
void write(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(SignInStatusTest, EveryWayTheCachedTokenIsFound) {
  const struct {
    std::string name;
    // The optional separates a missing file from an empty one: both give the same reason, but only
    // the empty one must still exist afterwards.
    std::optional<std::string> file;  // none: no file
    // Error text for the fetch of the login service's key; empty in the cases where that fetch is
    // not meant to fail.
    std::string keyFailure;
    bool signedIn;
    std::string reason;  // "<path>" stands for the cache file's path
    std::string out;
  } cases[] = {
      {"no file", std::nullopt, "", false, "no user credentials cached at <path>", ""},
      {"an empty file", "", "", false, "no user credentials cached at <path>", ""},
      {"a valid token", loginToken(kNow + 3600), "", true, "", ""},
      {"an expired token", loginToken(kNow - 1), "", false, "the cached token has expired", ""},
      {"another issuer's token", loginToken(kNow + 3600, "https://evil.example"), "", false,
       "issuer [https://evil.example] of the JWT does not match [https://login.tarvex.example]",
       ""},
      {"not a token", "a.b", "", false, "token contains an invalid number of segments", ""},
      {"no key", loginToken(kNow + 3600), "connection refused", false,
       "Get \"https://login.tarvex.example/token_key\": connection refused",
       "Could not get public key from SSO endpoint\n"},
  };
  for (const auto& c : cases) {
    // Each case needs its own rig: the checks below count on no earlier output or requests, and on
    // no cache file unless this case writes one.
    SignInServices rig;
    rig.keyFailure = c.keyFailure;
    if (c.file) write(rig.cacheFile(), *c.file);
    RunState state;
    state.loginHost = kestrel::testing::kLoginHost;
    const SignInStatus status = signInStatus(rig.services, state);
    std::string reason = c.reason;
    // Only the first two cases carry the placeholder. Its six characters give way to the real
    // path, which is known only once the rig exists.
    if (auto at = reason.find("<path>"); at != std::string::npos) {
      reason.replace(at, 6, rig.cacheFile());
    }
    EXPECT_EQ(status.signedIn, c.signedIn) << c.name;
    EXPECT_EQ(status.reason, reason) << c.name;
    EXPECT_EQ(rig.console.outText(), c.out) << c.name;
    if (c.signedIn) {
      EXPECT_EQ(status.user, "ada") << c.name;
      EXPECT_EQ(status.expires, kNow + 3600) << c.name;
    }
    // Nothing is ever asked for, and no token is requested.
    for (const auto& request : rig.transport->requests) {
      // The loop also passes when nothing was sent. The check after it demands just that for a
      // missing or empty file, where signInStatus returns before it verifies anything.
      EXPECT_TRUE(request.url.ends_with("/token_key")) << c.name << ": " << request.url;
    }
    if (!c.file || c.file->empty()) {
      EXPECT_TRUE(rig.transport->requests.empty()) << c.name;
    }
    // The file is left as it was.
    EXPECT_EQ(std::filesystem::exists(rig.cacheFile()), c.file.has_value()) << c.name;
  }
}

TEST(SignInStatusTest, WithoutAHomeNothingIsLookedFor) {
  SignInServices rig;
  // An environment without any variables, so HOME is unset as well. The RunState can stay at its
  // defaults because the function returns before it reads loginHost.
  rig.services.env = platform::process::fixedEnvironment({});
  const SignInStatus status = signInStatus(rig.services, RunState{});
  EXPECT_FALSE(status.signedIn);
  EXPECT_EQ(status.reason, "HOME is not set: cannot locate cached user credentials");
}

TEST(SignOutTest, RemovesTheTokenAndDeadRunsCopies) {
  SignInServices rig;
  // The content is no real token, and sign-out is expected to remove it unverified: the transport
  // must have seen no request at the end.
  write(rig.cacheFile(), "a.b.c");
  // A pid no process has: above Linux's largest.
  const std::string deadCopy = rig.cacheFile() + ".tmp-99999999-1";
  write(deadCopy, "a.b.c");
  // Left over an hour ago: a fresh one may be a save under way elsewhere.
  std::filesystem::last_write_time(deadCopy, std::filesystem::file_time_type::clock::now() -
                                                 std::chrono::hours(1));
  EXPECT_EQ(kestrel::testing::runStatus([&] { runSignOut(rig.services); }), 0);
  EXPECT_EQ(rig.console.outText(), "Signed out: removed " + rig.cacheFile() + "\n");
  EXPECT_FALSE(std::filesystem::exists(rig.cacheFile()));
  EXPECT_FALSE(std::filesystem::exists(deadCopy));
  EXPECT_TRUE(rig.transport->requests.empty());

  // Cleared so that the next comparison sees only the second sign-out. That one finds nothing to
  // remove, which still counts as success, with status 0 and a message of its own.
  rig.console.clearOutput();
  EXPECT_EQ(kestrel::testing::runStatus([&] { runSignOut(rig.services); }), 0);
  EXPECT_EQ(rig.console.outText(),
            "Not signed in: no user credentials cached at " + rig.cacheFile() + "\n");
}

TEST(SignOutTest, AFileThatCannotBeRemovedIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes from any directory";
  SignInServices rig;
  write(rig.cacheFile(), "a.b.c");
  // Removing a file takes write permission on its directory, not on the file itself, so it is the
  // directory that is made read-only with mode 0500.
  const std::string dir = std::filesystem::path(rig.cacheFile()).parent_path().string();
  ::chmod(dir.c_str(), 0500);
  // The status is held in a variable so that the directory gets mode 0700 back before anything is
  // checked.
  const int status = kestrel::testing::runStatus([&] { runSignOut(rig.services); });
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(rig.console.outText(), "Could not remove cached user credentials: remove " +
                                       rig.cacheFile() + ": permission denied\n");
  EXPECT_TRUE(std::filesystem::exists(rig.cacheFile()));
}

TEST(SignOutTest, WithoutAHomeItFails) {
  SignInServices rig;
  rig.services.env = platform::process::fixedEnvironment({});
  // A missing HOME is a failure with status 1, unlike a missing cache file, which ends with 0 in
  // the test above that signs out twice.
  EXPECT_EQ(kestrel::testing::runStatus([&] { runSignOut(rig.services); }), 1);
  EXPECT_EQ(rig.console.outText(), "HOME is not set: cannot locate cached user credentials\n");
}

}  // namespace
}  // namespace kestrel::cmd
