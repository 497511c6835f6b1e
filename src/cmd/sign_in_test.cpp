/*
 * Runs signIn in-process against the rig's scripted console and fake login service, then checks
 * the console text, the exit status, the token in RunState, the requests sent and the cache file.
 * Two tables drive most of it, one for runs that take answers from any input and one for runs that
 * take them only at a terminal. Each row builds fresh services, and with them a fresh HOME, so
 * rows stay independent. signIn either returns, leaving status empty, or throws RunEnd. The last
 * two tests cover file modes and a cache directory that cannot be made.
 */
#include "cmd/sign_in.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "sign_in_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::kNow;
using testing::loginToken;

// Typed answers are not part of the captured output, which is why "Username: " and "Password: "
// stand on one line here.
const std::string kPrompt =
    "Enter your Tarvex credentials\nUsername: Password: \n"
    "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\nMFA: \n";

// What stands at the cache path before the run. kDirectory puts a directory where the file
// belongs, so both reading and saving fail.
enum class CacheFile { kMissing, kEmpty, kValid, kExpired, kOtherIssuer, kDirectory };

// Rows fill this by position, so a new field must go at the end or every row shifts. Rows that
// leave out asked get true.
struct Case {
  std::string name;
  CacheFile file;
  int tokenStatus = 200;
  std::string tokenBody = R"({"access_token":"new-token"})";
  // Empty lets the key endpoint answer; any other text becomes the transport error of that
  // endpoint alone, while the token endpoint still answers.
  std::string keyFailure;
  // Expected: output with <path> for the cache file, status (nullopt: the
  // hook returned), the token of the run and whether the login service was
  // asked.
  std::string out;
  std::optional<int> status;
  std::string userToken;
  bool asked = true;
};

// Binary mode keeps the comparison exact to the byte. A file that cannot be opened also reads as
// "", so absence has to be checked with exists.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the content is flushed and the file closed before this returns.
// The directory's mode follows the umask, and it must not come out writable by group or others, or
// the cache is refused.
void write(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The search restarts at the front after each replacement, so path itself must not contain the
// marker or the loop would not end. The 6 is the marker's length.
std::string replacePath(std::string text, const std::string& path) {
  for (auto at = text.find("<path>"); at != std::string::npos; at = text.find("<path>")) {
    text.replace(at, 6, path);
  }
  return text;
}

TEST(SignInTest, EveryRowOfTheHook) {
  const std::string valid = loginToken(kNow + 3600);
  const std::string none = "No user credentials cached at <path>\n";
  const std::string trying = "Trying cached user credentials found at <path>\n";
  const std::string expired = "Cached credentials expired or invalid\n";
  // Output grows in the order of the steps: the line about the file, the reason a cached token was
  // refused, the prompts, then a failure. With the key endpoint down, even an unexpired token is
  // refused and the user is asked. The fetched "new-token" is no signed token, yet it is expected
  // in userToken as it came.
  const Case cases[] = {
      {"first run", CacheFile::kMissing, 200, R"({"access_token":"new-token"})", "", none + kPrompt,
       std::nullopt, "new-token"},
      {"valid cached token", CacheFile::kValid, 200, "", "", trying, std::nullopt, valid, false},
      {"empty file", CacheFile::kEmpty, 200, R"({"access_token":"new-token"})", "",
       trying + kPrompt, std::nullopt, "new-token"},
      {"expired token", CacheFile::kExpired, 200, R"({"access_token":"new-token"})", "",
       trying + expired + kPrompt, std::nullopt, "new-token"},
      {"token of another profile", CacheFile::kOtherIssuer, 200, R"({"access_token":"new-token"})",
       "", trying + expired + kPrompt, std::nullopt, "new-token"},
      {"unreadable file", CacheFile::kDirectory, 200, R"({"access_token":"new-token"})", "",
       "Could not read cached user credentials at <path>: read <path>: is a directory\n" + kPrompt +
           "failed to create file \"<path>\" to save token: open <path>: is a directory\n",
       std::nullopt, "new-token"},
      {"key endpoint down", CacheFile::kValid, 200, R"({"access_token":"new-token"})",
       "connection refused",
       trying + "Could not get public key from SSO endpoint\n" + expired + kPrompt, std::nullopt,
       "new-token"},
      {"wrong password", CacheFile::kExpired, 401,
       R"({"error":"unauthorized","error_description":"Bad credentials"})", "",
       trying + expired + kPrompt + "Could not fetch token from Tarvex, Bad credentials\n", 1, ""},
      {"refusal without description", CacheFile::kMissing, 401, "", "",
       none + kPrompt + "Could not fetch token from Tarvex, Invalid Credentials\n", 1, ""},
      {"answer without token", CacheFile::kMissing, 200, "{}", "",
       none + kPrompt + "Could not fetch token from Tarvex, Invalid Credentials\n", 1, ""},
      {"service error", CacheFile::kMissing, 500, "boom", "",
       none + kPrompt +
           "Could not fetch token from Tarvex, url: "
           "https://login.tarvex.example/oauth/token?mfa_token=xxxxx, Status: 500 and "
           "Response: boom\n",
       1, ""},
      {"description that would drive the terminal", CacheFile::kMissing, 401,
       R"({"error_description":"no\u001b[2J\r\nroot\u202e\u009b"})", "",
       none + kPrompt + R"(Could not fetch token from Tarvex, no\x1b[2J\r\nroot\u202e\u009b)" +
           "\n",
       1, ""},
      {"token answer the decoder stops in", CacheFile::kMissing, 200, "\x7f\xe2\x80\xae", "",
       none + kPrompt +
           "Could not fetch token from Tarvex, json: syntax error at byte 1: unexpected "
           "character\n",
       1, ""},
  };

  for (const Case& c : cases) {
    testing::SignInServices t;
    t.tokenStatus = c.tokenStatus;
    t.tokenBody = c.tokenBody;
    t.keyFailure = c.keyFailure;
    const std::string path = t.cacheFile();
    // Holds the file's bytes only for rows that start with a regular file; it stays empty for
    // kMissing and kDirectory, where there is nothing to compare later.
    std::optional<std::string> before;
    switch (c.file) {
      case CacheFile::kMissing:
        break;
      case CacheFile::kEmpty:
        write(path, "");
        break;
      case CacheFile::kValid:
        write(path, valid);
        break;
      case CacheFile::kExpired:
        // The boundary case: a token whose expiry equals the current time already counts as
        // expired.
        write(path, loginToken(kNow));
        break;
      case CacheFile::kOtherIssuer:
        // An hour of validity is left, so the issuer alone makes this token unacceptable.
        write(path, loginToken(kNow + 3600, "https://login.e2e.tarvex.example"));
        break;
      case CacheFile::kDirectory:
        std::filesystem::create_directories(path);
        break;
    }
    if (c.file != CacheFile::kMissing && c.file != CacheFile::kDirectory) before = read(path);
    // The first line answers the username and the second the MFA code. The password is scripted
    // separately because it is read without echo.
    t.console.setInput("ada@acme.example\n246810\n");
    t.console.addNoEchoAnswer("ada-password");

    RunState state;
    state.loginHost = testing::kLoginHost;
    std::optional<int> status;
    try {
      signIn(t.services, state, SignInAnswers::kAnyInput);
    } catch (const platform::process::RunEnd& end) {
      status = end.status;
    }

    EXPECT_EQ(t.console.outText(), replacePath(c.out, path)) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(state.userToken, c.userToken) << c.name;
    const auto& requests = t.transport->requests;
    // ASSERT rather than EXPECT, since the lines below index into requests. The key is fetched
    // first even when no token is cached, hence one request at the least and a second only when
    // credentials are sent.
    ASSERT_EQ(requests.size(), c.asked ? 2u : 1u) << c.name;
    EXPECT_EQ(requests[0].url, "https://login.tarvex.example/token_key") << c.name;
    if (c.asked) {
      // The form is percent-encoded, so "@" arrives as %40. The MFA code is absent here because it
      // travels in the URL's query.
      EXPECT_EQ(requests[1].body,
                "grant_type=password&password=ada-password&username=ada%40acme.example")
          << c.name;
    }
    if (c.file == CacheFile::kDirectory) continue;  // nothing could be saved
    // A run that ended must leave the cache as it found it: the old token byte for byte, or still
    // no file.
    if (c.status) {
      if (before) {
        EXPECT_EQ(read(path), *before) << c.name;
      } else {
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
      }
    } else {
      // Holds for both ways to succeed: a token taken from the cache is still there, and a fetched
      // one has been saved.
      EXPECT_EQ(read(path), c.userToken) << c.name;
    }
  }
}

// A command other than the bare root may ask for the sign-in's answers only
// at a terminal: what a pipe holds is that command's own input.
struct TerminalOnlyCase {
  std::string name;
  CacheFile file;
  bool inputIsTerminal;
  std::string keyFailure;
  std::string out;  // <path> for the cache file
  std::optional<int> status;
  bool asked;  // the login service's token endpoint was called
};

// Both kinds of input get the same scripted answers, so a pipe row that wrongly prompted would
// consume them and be noticed. A cached token that is still valid works from a pipe too, because
// nothing needs asking.
TEST(SignInTest, OtherCommandsAskOnlyAtATerminal) {
  const std::string none = "No user credentials cached at <path>\n";
  const std::string trying = "Trying cached user credentials found at <path>\n";
  const std::string expired = "Cached credentials expired or invalid\n";
  const std::string notSignedIn = kNotSignedInLine;
  const TerminalOnlyCase cases[] = {
      {"valid cached token from a pipe", CacheFile::kValid, false, "", trying, std::nullopt, false},
      {"no cached token from a pipe", CacheFile::kMissing, false, "", none + notSignedIn, 1, false},
      {"empty file from a pipe", CacheFile::kEmpty, false, "", trying + notSignedIn, 1, false},
      {"expired token from a pipe", CacheFile::kExpired, false, "", trying + expired + notSignedIn,
       1, false},
      {"key endpoint down from a pipe", CacheFile::kValid, false, "connection refused",
       trying + "Could not get public key from SSO endpoint\n" + expired + notSignedIn, 1, false},
      {"no cached token at a terminal", CacheFile::kMissing, true, "", none + kPrompt, std::nullopt,
       true},
      {"expired token at a terminal", CacheFile::kExpired, true, "", trying + expired + kPrompt,
       std::nullopt, true},
  };
  const std::string input = "ada@acme.example\n246810\n";
  for (const TerminalOnlyCase& c : cases) {
    testing::SignInServices t;
    t.keyFailure = c.keyFailure;
    const std::string path = t.cacheFile();
    switch (c.file) {
      case CacheFile::kEmpty:
        write(path, "");
        break;
      case CacheFile::kValid:
        write(path, loginToken(kNow + 3600));
        break;
      case CacheFile::kExpired:
        write(path, loginToken(kNow));
        break;
      // Among these rows only kMissing gets here; a row with another state would need its own
      // case, or it would run without a file.
      default:
        break;
    }
    t.console.setInput(input);
    t.console.setInputIsTerminal(c.inputIsTerminal);
    t.console.addNoEchoAnswer("ada-password");

    RunState state;
    state.loginHost = testing::kLoginHost;
    std::optional<int> status;
    try {
      signIn(t.services, state, SignInAnswers::kTerminalOnly);
    } catch (const platform::process::RunEnd& end) {
      status = end.status;
    }

    EXPECT_EQ(t.console.outText(), replacePath(c.out, path)) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    const auto& requests = t.transport->requests;
    // The public key is requested even when the run then stops for want of a terminal; only the
    // token request is held back.
    ASSERT_EQ(requests.size(), c.asked ? 2u : 1u) << c.name;
    EXPECT_EQ(requests[0].url, "https://login.tarvex.example/token_key") << c.name;
    if (c.status) {
      // Nothing was read: the input is the command's, not the sign-in's.
      EXPECT_EQ(t.console.remainingInput(), input) << c.name;
      EXPECT_EQ(t.console.noEchoReads(), 0) << c.name;
      EXPECT_EQ(state.userToken, "") << c.name;
    } else {
      EXPECT_FALSE(state.userToken.empty()) << c.name;
    }
  }
}

// Two runs share one HOME here: the first signs in and creates the cache, the second finds a token
// there.
TEST(SignInTest, NewCacheIsPrivateAndAValidTokenIsRewritten) {
  testing::SignInServices t;
  // The empty second line skips the MFA code, which leaves mfa_token in the URL with an empty
  // value.
  t.console.setInput("ada@acme.example\n\n");
  RunState state;
  state.loginHost = testing::kLoginHost;
  signIn(t.services, state, SignInAnswers::kAnyInput);

  struct stat dir {};
  struct stat file {};
  ASSERT_EQ(stat((t.home + "/.tarvex-cli").c_str(), &dir), 0);
  ASSERT_EQ(stat(t.cacheFile().c_str(), &file), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(t.transport->requests.at(1).url, "https://login.tarvex.example/oauth/token?mfa_token=");

  // The next run takes the file's token and writes it back whole, in a new
  // file that is private whatever the old one's mode was.
  const std::string valid = loginToken(kNow + 60);
  // Writing in place keeps the existing file and its inode, so the looser mode set next belongs to
  // the file the second run has to replace.
  write(t.cacheFile(), valid);
  ASSERT_EQ(chmod(t.cacheFile().c_str(), 0640), 0);
  ASSERT_EQ(stat(t.cacheFile().c_str(), &file), 0);
  // The replacement is created while the old file still exists, so the two cannot share an inode
  // number; a changed number proves a rename rather than a rewrite.
  const ino_t oldInode = file.st_ino;
  t.console.clearOutput();
  RunState next;
  next.loginHost = testing::kLoginHost;
  signIn(t.services, next, SignInAnswers::kAnyInput);

  // The first run used up the scripted answers, so this token can only have come from the file.
  EXPECT_EQ(next.userToken, valid);
  EXPECT_EQ(read(t.cacheFile()), valid);
  ASSERT_EQ(stat(t.cacheFile().c_str(), &file), 0);
  EXPECT_NE(file.st_ino, oldInode);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST(SignInTest, CacheDirectoryThatCannotBeMadeEndsTheRun) {
  testing::SignInServices t;
  // A regular file takes the directory's name, so creating the directory fails after the login
  // service has already handed out a token.
  write(t.home + "/.tarvex-cli", "a file where the directory belongs");
  t.console.setInput("ada@acme.example\n\n");
  RunState state;
  state.loginHost = testing::kLoginHost;
  std::optional<int> status;
  try {
    signIn(t.services, state, SignInAnswers::kAnyInput);
  } catch (const platform::process::RunEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 1);
  // The token reaches the state before saving is attempted, so it is set even though the run ends
  // with status 1.
  EXPECT_EQ(state.userToken, "new-token");
  const std::string out = t.console.outText();
  // Only the end is compared, because the opening line about the cache depends on how reading
  // through a non-directory is reported.
  EXPECT_TRUE(out.ends_with(kPrompt + "Could not save user token to file system\n")) << out;
}

}  // namespace
}  // namespace kestrel::cmd
