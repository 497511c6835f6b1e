// The tool in a script: standard input a pipe, no terminal anywhere. Every
// answer, the passwords included, comes from the piped lines, and no secret
// lands where it does not belong.
#include <filesystem>

#include <gtest/gtest.h>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

const std::string kLoginHost = sandbox::Sandbox::loginHost(false);
const std::string kSignInPrompts =
    "Enter your Tarvex credentials\n"
    "Username: Password: \n"
    "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\n"
    "MFA: \n";

const std::string kAlphaMachineUsers =
    "build-bot@acme.example\n"
    "deploy-bot@acme.example\n"
    "METRICS@CI.ACME.EXAMPLE\n"
    "no-mail-bot@acme.example\n";

class Scripted : public MachineUserTest {
 protected:
  std::string zoneLines() const {
    return "User zones:\nAlpha\nalpha\nbeta\nZone selected with flag: alpha\n";
  }
};

TEST_F(Scripted, AMachineUsersWholeLifeFromAPipe) {
  const std::string noFile = "No user credentials cached at " + shownPath(credentialsPath()) + "\n";

  // Sign-in by the bare kestrel: user name, password and an empty MFA code,
  // one line each.
  const RunResult signIn = kestrel({}, "ada@acme.example\nada-password\n\n");
  EXPECT_EQ(signIn.out, noFile + kSignInPrompts);
  EXPECT_EQ(signIn.status, 0);
  const auto grants = requestsTo(kLoginHost, "/oauth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].query, "mfa_token=");
  EXPECT_EQ(grants[0].body,
            "grant_type=password&password=ada-password&username=ada%40acme.example");
  EXPECT_NE(cachedToken(), "<missing>");

  const RunResult first = kestrel({"list", "-z", "alpha"});
  EXPECT_EQ(first.out, adaPreamble() + "Machine users in the zone:\n" + kAlphaMachineUsers);
  EXPECT_EQ(first.status, 0);

  // Create: the password typed twice, from the pipe.
  const RunResult create =
      kestrel({"create", "-z", "alpha", "-u", "bot@acme.example"}, "S3cret pw\nS3cret pw\n");
  EXPECT_EQ(create.out, adaPreamble() + "Create a Machine User\n" +
                            "Password: \nRe-enter password: \n" +
                            "Created machine user bot@acme.example\n");
  EXPECT_EQ(create.status, 0);
  EXPECT_EQ(passwordOf("bot@acme.example"), "S3cret pw");

  const RunResult listed = kestrel({"list", "-z", "alpha"});
  EXPECT_EQ(listed.out, adaPreamble() + "Machine users in the zone:\n" + kAlphaMachineUsers +
                            "bot@acme.example\n");
  EXPECT_EQ(listed.status, 0);

  // Reset: user name by prompt, then the new password twice, CR LF ends.
  const RunResult reset =
      kestrel({"reset", "-z", "alpha"}, "bot@acme.example\r\nN3w-pw\r\nN3w-pw\r\n");
  EXPECT_EQ(reset.out, adaPreamble() + "Reset User Password\n" +
                           "Enter the username for the machine user\nUsername: \n" +
                           "Enter the new password: \nRe-enter password: \n" +
                           "Reset password for machine user bot@acme.example\n");
  EXPECT_EQ(reset.status, 0);
  EXPECT_EQ(passwordOf("bot@acme.example"), "N3w-pw");

  const RunResult removed = kestrel({"delete", "-z", "alpha"}, "bot@acme.example\n");
  EXPECT_EQ(removed.out, adaPreamble() + "Delete User\n" +
                             "Enter the username for the machine user\nUsername: \n" +
                             "Deleted machine user bot@acme.example\n");
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(passwordOf("bot@acme.example"), "<no user>");

  // No password reached a URL, where proxies and access logs keep it.
  for (const auto& r : sandbox().requests()) {
    for (const std::string secret : {"ada-password", "S3cret", "N3w-pw"}) {
      EXPECT_EQ(r.path.find(secret), std::string::npos) << r.path;
      EXPECT_EQ(r.query.find(secret), std::string::npos) << r.query;
    }
  }
}

// Another command's input is never taken for the sign-in's answers: with no
// valid cached token it ends before it reads anything or asks the login
// service for a token.
TEST_F(Scripted, WithoutAValidTokenOnlyTheBareKestrelSignsIn) {
  const std::string notSignedIn =
      "Not signed in, and standard input is not a terminal: sign in first with `kestrel`, the "
      "answers on its standard input\n";
  const std::string noFile = "No user credentials cached at " + shownPath(credentialsPath()) + "\n";
  const std::string expired = fileLine() + "Cached credentials expired or invalid\n";
  const std::string keyFailed = fileLine() + "Could not get public key from SSO endpoint\n" +
                                "Cached credentials expired or invalid\n";
  enum class Cache { kNone, kExpired, kKeyUnavailable };
  const struct {
    const char* name;
    Cache cache;
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {"create, no token",
       Cache::kNone,
       {"create", "-z", "alpha", "-u", "bot@acme.example"},
       noFile},
      {"create, expired token",
       Cache::kExpired,
       {"create", "-z", "alpha", "-u", "bot@acme.example"},
       expired},
      {"create, key unavailable",
       Cache::kKeyUnavailable,
       {"create", "-z", "alpha", "-u", "bot@acme.example"},
       keyFailed},
      {"list", Cache::kNone, {"list", "-z", "alpha"}, noFile},
      {"delete", Cache::kExpired, {"delete", "-z", "alpha"}, expired},
      {"reset", Cache::kExpired, {"reset", "-z", "alpha", "-u", "build-bot@acme.example"}, expired},
      {"help", Cache::kNone, {"help"}, noFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearFaults();
    sandbox().clearRequests();
    std::filesystem::remove_all(cacheDir());
    if (c.cache == Cache::kExpired) {
      sandbox::MintRequest mint;
      mint.claims = {{"iss", "https://" + kLoginHost},
                     {"user_name", kAda.userName},
                     {"scope", {"zones.read"}},
                     {"iat", 1700000000},
                     {"exp", 1700000600}};
      const sandbox::MintResult minted = sandbox().mint(mint);
      ASSERT_EQ(minted.error, "");
      cacheToken(minted.token);
    }
    if (c.cache == Cache::kKeyUnavailable) {
      signedInAs(kAda);
      sandbox().clearRequests();
      answerRoute(kLoginHost, "GET", "/token_key", 503, "busy");
    }
    // What a script pipes in for the command: a machine user's password
    // twice, the very lines that must never reach the login service.
    const RunResult r = kestrel(c.words, "S3cret pw\nS3cret pw\n");
    EXPECT_EQ(r.out, c.out + notSignedIn);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(requestsTo(kLoginHost, "/oauth/token").empty());
    EXPECT_EQ(requestsTo(kLoginHost, "/token_key").size(), 1u);
    EXPECT_TRUE(requestsTo(sandbox::Sandbox::zoneServiceHost(false)).empty());
  }
}

TEST_F(Scripted, AnEmptyPasswordCreatesNoUser) {
  signedInAs(kAda);
  // Enter twice, CR LF twice, or no input at all: the prompts answer "".
  for (const std::string input : {"\n\n", "\r\n\r\n", ""}) {
    SCOPED_TRACE(input);
    sandbox().clearRequests();
    const RunResult r = kestrel({"create", "-z", "alpha", "-u", "bot@acme.example"}, input);
    EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" +
                         "Password: \nRe-enter password: \n" + "The password must not be empty\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
  }
  EXPECT_EQ(passwordOf("bot@acme.example"), "<no user>");
}

TEST_F(Scripted, PipedPasswordsThatDifferDoNotMatch) {
  signedInAs(kAda);
  const RunResult r =
      kestrel({"create", "-z", "alpha", "-u", "bot@acme.example"}, "S3cret\nS3cret \n");
  EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" + "Password: \nRe-enter password: \n" +
                       "Passwords do not match\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
}

TEST_F(Scripted, OutputThatCannotBeWrittenFailsTheRunAtOnce) {
  if (underWine()) {
    GTEST_SKIP() << "/dev/full is a Linux device";
  }
  signedInAs(kAda);
  RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "exec \"$0\" list -z alpha >/dev/full", kestrelProgram().path};
  o.env = env_;
  const RunResult r = runProgram(o);
  EXPECT_EQ(r.status, 1);
  // The first line already failed: nothing was asked of any server.
  EXPECT_TRUE(sandbox().requests().empty());
}

}  // namespace
}  // namespace kestrel::e2e
