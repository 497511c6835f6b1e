// Signing in through the real binary against the sandbox: the bare kestrel
// runs the sign-in hook and nothing else, so its whole output and status are
// the hook's.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

const std::string kLoginHost = sandbox::Sandbox::loginHost(false);

const std::string kPrompt =
    "Enter your Tarvex credentials\n"
    "Username: Password: \n"
    "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\n"
    "MFA: \n";

class SignIn : public SandboxTest {
 protected:
  // The bare kestrel at a pseudo-terminal, answering the three questions.
  RunResult signInAtTerminal(const Admin& admin) const {
    RunOptions o = kestrelOptions({});
    o.inputTerminal = true;
    o.steps = {{"Username: ", admin.userName + "\n"},
               {"Password: ", admin.password + "\n", true},
               {"MFA: ", admin.mfaCode + "\n"}};
    return runProgram(o);
  }

  std::string noFile() const {
    return "No user credentials cached at " + shownPath(credentialsPath()) + "\n";
  }
  std::string trying() const {
    return "Trying cached user credentials found at " + shownPath(credentialsPath()) + "\n";
  }

  std::size_t keyRequests() const { return requestsTo(kLoginHost, "/token_key").size(); }
  std::size_t tokenRequests() const { return requestsTo(kLoginHost, "/oauth/token").size(); }

  ino_t cacheFileInode() const {
    struct stat s {};
    return ::stat(credentialsPath().c_str(), &s) == 0 ? s.st_ino : 0;
  }

  // A token of the production login service, signed with its key.
  std::string mintedToken(const json::value& claims) {
    sandbox::MintRequest request;
    request.claims = claims;
    auto minted = sandbox().mint(request);
    EXPECT_EQ(minted.error, "");
    return minted.token;
  }
};

TEST_F(SignIn, FirstRunAsksAndCreatesThePrivateCacheFile) {
  const RunResult r = signInAtTerminal(kAda);
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(r.out, noFile() + kPrompt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The password was read without echo; the user name and MFA answer echoed.
  EXPECT_EQ(r.echo.find(kAda.password), std::string::npos) << r.echo;

  EXPECT_EQ(keyRequests(), 1u);
  const auto grants = requestsTo(kLoginHost, "/oauth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].method, "POST");
  EXPECT_EQ(grants[0].query, "mfa_token=");
  EXPECT_EQ(grants[0].body,
            "grant_type=password&password=ada-password&username=ada%40acme.example");
  EXPECT_EQ(grants[0].status, 200);
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : grants[0].headers) headers[name] = value;
  EXPECT_EQ(headers["User-Agent"], std::string("kestrel_cli/") + settings::kVersionText);
  EXPECT_EQ(headers["Content-Type"], "application/x-www-form-urlencoded");

  struct stat dir {};
  struct stat file {};
  ASSERT_EQ(::stat(cacheDir().c_str(), &dir), 0);
  ASSERT_EQ(::stat(credentialsPath().c_str(), &file), 0);
  // Windows keeps the file private by the access list it inherits; wine
  // maps none of that onto Unix modes.
  if (!underWine()) {
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
  }

  // The file holds exactly the token: the next run takes it without a question.
  const std::string token = cachedToken();
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << token;
  EXPECT_EQ(token.find('\n'), std::string::npos);
  const RunResult again = kestrel({});
  EXPECT_EQ(again.out, trying());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(cachedToken(), token);
}

TEST_F(SignIn, ValidCachedTokenIsUsedAndWrittenBack) {
  signedInAs(kAda);
  const std::string token = cachedToken();
  const ino_t before = cacheFileInode();

  const RunResult r = kestrel({});
  EXPECT_EQ(r.out, trying());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(keyRequests(), 1u);
  EXPECT_EQ(tokenRequests(), 0u);
  EXPECT_EQ(cachedToken(), token);
  EXPECT_NE(cacheFileInode(), before) << "the file was not rewritten";
}

TEST_F(SignIn, MfaUserSignsInWithTheCode) {
  const RunResult r = signInAtTerminal(kGrace);
  EXPECT_EQ(r.out, noFile() + kPrompt);
  EXPECT_EQ(r.status, 0);
  const auto grants = requestsTo(kLoginHost, "/oauth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].query, "mfa_token=246810");
}

TEST_F(SignIn, CachedTokenThatFailsAsksAgain) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::string issuer = "https://" + kLoginHost;
  const std::string expired = trying() + "Cached credentials expired or invalid\n";
  struct Case {
    std::string name;
    std::string token;
    std::string out;
  } cases[] = {
      {"empty file", "", trying()},
      {"expired",
       mintedToken({{"iss", issuer},
                    {"user_name", "ada@acme.example"},
                    {"scope", {"zones.read"}},
                    {"iat", now - 7200},
                    {"exp", now - 3600}}),
       expired},
      {"e2e profile's token", loginToken(kAda, true), expired},
      {"line break added by hand", loginToken(kAda) + "\n", expired},
      {"not a token", "garbage", expired},
  };
  for (const Case& c : cases) {
    cacheToken(c.token);
    sandbox().clearRequests();
    const RunResult r = signInAtTerminal(kAda);
    EXPECT_EQ(r.out, c.out + kPrompt) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(keyRequests(), 1u) << c.name;
    EXPECT_EQ(tokenRequests(), 1u) << c.name;
    const std::string fresh = cachedToken();
    EXPECT_NE(fresh, c.token) << c.name;
    EXPECT_EQ(fresh.find('\n'), std::string::npos) << c.name;
  }
}

TEST_F(SignIn, EachProfileTakesOnlyItsOwnTokens) {
  cacheToken(loginToken(kAda, true));
  env_["KESTREL_ENV"] = "e2e";
  const RunResult e2e = kestrel({});
  EXPECT_EQ(e2e.out, trying());
  EXPECT_EQ(e2e.status, 0);
  EXPECT_EQ(requestsTo(sandbox::Sandbox::loginHost(true), "/token_key").size(), 1u);

  env_.erase("KESTREL_ENV");
  const RunResult production = kestrel({});
  // Piped input: no answers, so the login service refuses the empty user.
  EXPECT_EQ(production.out, trying() + "Cached credentials expired or invalid\n" + kPrompt +
                                "Could not fetch token from Tarvex, Bad credentials\n");
  EXPECT_EQ(production.status, 1);
  EXPECT_EQ(keyRequests(), 1u);
}

TEST_F(SignIn, RefusedCredentialsEndTheRunAndKeepTheFile) {
  const std::string earlier = "an earlier token";
  struct Case {
    std::string name;
    Admin admin;
    std::string error;
  } cases[] = {
      {"wrong password", {kAda.userName, "wrong", ""}, "Bad credentials"},
      {"unknown user", {"who@acme.example", "x", ""}, "Bad credentials"},
      {"missing MFA code",
       {kGrace.userName, kGrace.password, ""},
       "A multi-factor authentication code is required"},
      {"wrong MFA code",
       {kGrace.userName, kGrace.password, "111111"},
       "Invalid multi-factor authentication code"},
  };
  for (const Case& c : cases) {
    cacheToken(earlier);
    const RunResult r = signInAtTerminal(c.admin);
    EXPECT_EQ(r.out, trying() + "Cached credentials expired or invalid\n" + kPrompt +
                         "Could not fetch token from Tarvex, " + c.error + "\n")
        << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(cachedToken(), earlier) << c.name;
  }
}

TEST_F(SignIn, LoginServiceFailures) {
  const std::string url = "https://" + kLoginHost + "/oauth/token?mfa_token=";
  // Every token request meets the fault.
  const auto tokenFault = [](int status, std::optional<std::string> body,
                             sandbox::Fault::Drop drop = sandbox::Fault::Drop::kNone) {
    sandbox::Fault f;
    f.host = kLoginHost;
    f.path = "/oauth/token";
    f.times = 0;
    f.status = status;
    f.body = std::move(body);
    f.drop = drop;
    return f;
  };
  struct Case {
    std::string name;
    sandbox::Fault fault;
    std::string error;
  } cases[] = {
      {"status 500", tokenFault(500, "boom"), "url: " + url + ", Status: 500 and Response: boom"},
      {"service unavailable", tokenFault(503, ""), "url: " + url + ", Status: 503 and Response: "},
      {"refusal without description", tokenFault(401, "{}"), "Invalid Credentials"},
      {"answer without token", tokenFault(200, "{}"), "Invalid Credentials"},
      {"connection dropped", tokenFault(0, std::nullopt, sandbox::Fault::Drop::kBeforeHeaders),
       // The cause is the transport's: WinHTTP's words differ from libcurl's.
       "Post \"" + url + "\": " +
           (underWine() ? "Invalid or empty reply from server" : "Empty reply from server")},
  };
  for (const Case& c : cases) {
    sandbox().clearFaults();
    sandbox().addFault(c.fault);
    const RunResult r = signInAtTerminal(kAda);
    EXPECT_EQ(r.out, noFile() + kPrompt + "Could not fetch token from Tarvex, " + c.error + "\n")
        << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(cachedToken(), "<missing>") << c.name;
  }
}

TEST_F(SignIn, LoginServiceUnreachable) {
  env_["HTTPS_PROXY"] = "http://127.0.0.1:1";
  const RunResult r = signInAtTerminal(kAda);
  // The connection attempt's duration in the cause varies from run to run.
  const std::string out = std::regex_replace(r.out, std::regex("after [0-9]+ ms"), "after N ms");
  // WinHTTP names the host asked for, not the proxy, and no duration.
  const std::string cause =
      underWine() ? "Failed to connect to " + kLoginHost + " port 443: Couldn't connect to server"
                  : "Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't connect to server";
  EXPECT_EQ(out, noFile() + "Could not get public key from SSO endpoint\n" + kPrompt +
                     "Could not fetch token from Tarvex, Post \"https://" + kLoginHost +
                     "/oauth/token?mfa_token=\": " + cause + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(cachedToken(), "<missing>");
}

TEST_F(SignIn, UntrustedCertificate) {
  sandbox::Fault fault;
  fault.host = kLoginHost;
  fault.times = 0;
  fault.certificate = sandbox::Fault::Certificate::kUntrustedIssuer;
  sandbox().addFault(fault);
  const RunResult r = signInAtTerminal(kAda);
  EXPECT_EQ(r.out,
            noFile() + "Could not get public key from SSO endpoint\n" + kPrompt +
                "Could not fetch token from Tarvex, Post \"https://" + kLoginHost +
                "/oauth/token?mfa_token=\": SSL certificate problem: unable to get local issuer "
                "certificate\n");
  EXPECT_EQ(r.status, 1);
  // Wine's WinHTTP sends the request on although the program refused the
  // certificate in its callback; Windows stops it there.
  if (!underWine()) {
    EXPECT_EQ(tokenRequests(), 0u);
  }
}

TEST_F(SignIn, CacheDirectoryThatCannotBeMade) {
  std::ofstream(cacheDir()) << "a file where the directory belongs";
  const RunResult r = signInAtTerminal(kAda);
  // A file in place of the directory means no directory there: no cached file.
  EXPECT_EQ(r.out, noFile() + kPrompt + "Could not save user token to file system\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tokenRequests(), 1u);
}

}  // namespace
}  // namespace kestrel::e2e
