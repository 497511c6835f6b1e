// Secrets through the real binary: every command is run with known passwords,
// MFA code, client secrets and tokens, and none of them may show up on the
// standard streams, in the terminal's echo or in any file the runs leave,
// except the administrator's token in the token cache file. The cache
// directory and file must be private to their owner even under umask 000.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "build_settings.h"
#include "machine_user_runs.h"
#include "secret_forms.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kLoginHost = sandbox::Sandbox::loginHost(false);
const std::string kZoneService = sandbox::Sandbox::zoneServiceHost(false);

// Machine-user passwords and answers the peers are made to give, each with
// characters that the tool escapes on the way out.
const std::string kWrongPassword = "Wrong <ada> pass&word=1";
const std::string kFlagPassword = "Flag-set <pw> & more=+";
const std::string kTypedPassword = "Typed \"pw\" <&> 2";
const std::string kResetPassword = "Reset pw/3 ~ &=";
const std::string kRefusedPassword = "Refused <pw> 4&";
const std::string kLeakedZoneToken = "zone-token-in-a-bad-answer-5d1c9e";
const std::string kLeakedZoneSecret = "zone-secret-in-a-bad-answer-7a2f4b";

struct SecretRun {
  std::string name;
  RunResult result;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SecretHygiene : public MachineUserTest {
 protected:
  // kestrel under umask 000, in a working directory and with a TMPDIR of its
  // own below the home directory, so that every file it leaves is found.
  RunOptions isolated(const std::vector<std::string>& words) {
    const std::string dir = home() + "/run-" + std::to_string(runs_.size() + 1);
    fs::create_directories(dir + "/cwd");
    fs::create_directories(dir + "/tmp");
    RunOptions o = kestrelOptions(words);
    std::vector<std::string> args = {"-c", "umask 000; exec \"$@\"", "sh", o.program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    o.program = "/bin/sh";
    o.args = std::move(args);
    o.env["TMPDIR"] = dir + "/tmp";
    o.workingDirectory = dir + "/cwd";
    return o;
  }

  RunOptions atTerminal(const std::vector<std::string>& words, std::vector<TerminalStep> steps) {
    RunOptions o = isolated(words);
    o.inputTerminal = true;
    o.steps = std::move(steps);
    return o;
  }

  static std::vector<TerminalStep> signIn(const Admin& admin, const std::string& password) {
    return {{"Username: ", admin.userName + "\n"},
            {"Password: ", password + "\n", true},
            {"MFA: ", admin.mfaCode + "\n"}};
  }

  // A run that must leave the cache file as it was: missing, or holding the
  // token of the last sign-in (a sign-in checks its own).
  const RunResult& run(const std::string& name, const RunOptions& options, int status,
                       bool signsIn = false) {
    keepRequests();
    runs_.push_back({name, runProgram(options)});
    const RunResult& r = runs_.back().result;
    EXPECT_EQ(r.failure, "") << name << "\n" << r.out;
    EXPECT_FALSE(r.timedOut) << name;
    EXPECT_EQ(r.status, status) << name << "\n" << r.out << r.err;
    const std::string cached = cachedToken();
    EXPECT_TRUE(signsIn || cached == "<missing>" || cached == adminToken_)
        << name << ": the cache file holds " << cached;
    return r;
  }

  void fault(const std::string& host, const std::string& method, const std::string& path,
             int status, const std::string& body) {
    answerRoute(host, method, path, status, body);
  }

  // A successful sign-in at the terminal under umask 000 that makes the
  // cache directory and file: both private, the file holding the token the
  // run then sent to the zone service.
  void signInCreatingTheCache(const std::string& name, const Admin& admin,
                              const std::string& zone) {
    fs::remove_all(cacheDir());
    const RunResult& r =
        run(name, atTerminal({"list", "-z", zone}, signIn(admin, admin.password)), 0, true);
    EXPECT_EQ(r.out.find("Enter your Tarvex credentials\n"), r.out.find('\n') + 1) << r.out;
    const auto zones = requestsTo(kZoneService, "/v1/orlan/zones");
    ASSERT_FALSE(zones.empty()) << name;
    adminToken_ = bearerOf(zones.front());
    ASSERT_NE(adminToken_, "") << name;
    EXPECT_EQ(cachedToken(), adminToken_) << name;

    struct stat dir {};
    struct stat file {};
    ASSERT_EQ(::stat(cacheDir().c_str(), &dir), 0);
    ASSERT_EQ(::stat(credentialsPath().c_str(), &file), 0);
    EXPECT_EQ(dir.st_mode & 07777, 0700u) << name;
    EXPECT_EQ(file.st_mode & 07777, 0600u) << name;
    EXPECT_EQ(fs::directory_iterator(cacheDir())->path(), fs::path(credentialsPath()));
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir()), fs::directory_iterator()), 1);
  }

  // The sandbox's log, kept across runs; the last run's requests stay in
  // the sandbox until the next run.
  void keepRequests() {
    for (auto& r : sandbox().requests()) requests_.push_back(std::move(r));
    sandbox().clearRequests();
  }

  // Everything secret that went through the runs, from the seed and from
  // what the peers received.
  std::vector<Secret> secrets() {
    keepRequests();
    std::vector<Secret> out = {
        {"ada's password", kAda.password},
        {"grace's password", kGrace.password},
        {"a wrong password", kWrongPassword},
        {"grace's MFA code", kGrace.mfaCode},
        {"the tool's client secret", settings::kLoginClientSecret},
        {"the tool's Basic credentials",
         std::string(settings::kLoginClientID) + ":" + settings::kLoginClientSecret},
        {"a password by flag", kFlagPassword},
        {"a password typed", kTypedPassword},
        {"a reset password", kResetPassword},
        {"a password the zone refused", kRefusedPassword},
        {"a zone token in a bad answer", kLeakedZoneToken},
        {"a zone secret in a bad answer", kLeakedZoneSecret},
    };
    // Kept whole while its zones are walked: a loop over a member of the
    // temporary would outlive it.
    auto state = sandbox().state();
    for (const auto& zone : state.at("zones").as_array()) {
      out.push_back(
          {"zone " + textOf(zone, "zoneId") + "'s client secret", textOf(zone, "clientSecret")});
    }
    std::set<std::string> tokens;
    for (const auto& request : requests_) {
      const std::string token = bearerOf(request);
      if (!token.empty()) tokens.insert(token);
    }
    for (const std::string& token : tokens) {
      out.push_back({"token " + token.substr(token.rfind('.') + 1, 12) + "...", token});
      // The signature alone is what makes the token good.
      out.push_back({"the signature of token " + token.substr(token.rfind('.') + 1, 12) + "...",
                     token.substr(token.rfind('.') + 1)});
    }
    return out;
  }

  std::vector<SecretRun> runs_;
  // The token the last successful sign-in got.
  std::string adminToken_ = "<none>";
  std::vector<sandbox::LoggedRequest> requests_;
};

TEST_F(SecretHygiene, NoSecretLeavesTheRunsButTheCachedToken) {
  const std::string credentialsURL =
      "/v1/orlan/zones/0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01/credentials";
  // ada: a refused sign-in, then one that creates the cache, then every
  // command with the cached token.
  run("wrong password", atTerminal({"list", "-z", "alpha"}, signIn(kAda, kWrongPassword)), 1);
  EXPECT_EQ(cachedToken(), "<missing>");
  signInCreatingTheCache("ada signs in and lists", kAda, "alpha");
  run("create by flag",
      isolated({"create", "-z", "alpha", "-u", "hygiene-flag@acme.example", "-p", kFlagPassword}),
      0);
  run("create by prompt",
      atTerminal({"create", "-z", "alpha", "-u", "hygiene-typed@acme.example"},
                 {{"Password: ", kTypedPassword + "\n", true},
                  {"Re-enter password: ", kTypedPassword + "\n", true}}),
      0);
  run("reset by prompt",
      atTerminal({"reset", "-z", "alpha", "-u", "hygiene-typed@acme.example"},
                 {{"Enter the new password: ", kResetPassword + "\n", true},
                  {"Re-enter password: ", kResetPassword + "\n", true}}),
      0);
  run("delete", isolated({"delete", "-z", "alpha", "-u", "hygiene-flag@acme.example"}), 0);
  run("list a zone whose secret needs escaping", isolated({"list", "-z", "beta"}), 0);
  run("help", isolated({"--help"}), 0);
  run("help of create", isolated({"create", "--help"}), 0);
  run("version", isolated({"--version"}), 0);

  // Failures, each with the answer set up just before the run.
  fault(kAlphaUAA, "POST", "/Users", 500, R"({"error":"boom"})");
  run("create refused by the zone",
      isolated({"create", "-z", "alpha", "-u", "hygiene-500@acme.example", "-p", kRefusedPassword}),
      1);
  sandbox().clearFaults();
  fault(kAlphaUAA, "POST", "/oauth/token", 500, R"({"error":"server_error"})");
  run("zone token endpoint fails", isolated({"list", "-z", "alpha"}), 1);
  sandbox().clearFaults();
  fault(kAlphaUAA, "POST", "/oauth/token", 200,
        R"({"access_token":")" + kLeakedZoneToken + R"(","expires_in":1.5})");
  run("zone token in an answer that does not decode", isolated({"list", "-z", "alpha"}), 1);
  const std::string secretField = R"({"clientSecret":")" + kLeakedZoneSecret + R"(")";
  const std::pair<int, std::string> credentialsAnswers[] = {
      {200, secretField + R"(,"clientId":7})"},
      {200, secretField},
      {200, secretField + " x}"},
      {403, secretField + "}"},
  };
  for (const auto& [status, body] : credentialsAnswers) {
    sandbox().clearFaults();
    fault(kZoneService, "GET", credentialsURL, status, body);
    run("zone secret in a credentials answer that fails: " + std::to_string(status) + " " + body,
        isolated({"list", "-z", "alpha"}), 1);
  }
  sandbox().clearFaults();

  // grace, with an MFA code: a sign-in the login service fails, then one
  // that makes the cache afresh.
  fs::remove_all(cacheDir());
  fault(kLoginHost, "POST", "/oauth/token", 500, "boom");
  run("login service fails", atTerminal({"list", "-z", "gamma"}, signIn(kGrace, kGrace.password)),
      1);
  EXPECT_EQ(cachedToken(), "<missing>");
  sandbox().clearFaults();
  signInCreatingTheCache("grace signs in with MFA and lists", kGrace, "gamma");

  const std::vector<Secret> all = secrets();
  std::vector<Secret> typed;  // what a person types, never echoed but the MFA code
  for (const Secret& s : all) {
    if (s.name.find("password") != std::string::npos) typed.push_back(s);
  }

  // The login service's failure line names the request URL; the MFA code in
  // it shows as "xxxxx".
  for (const SecretRun& run : runs_) {
    if (run.name == "login service fails") {
      EXPECT_NE(run.result.out.find("/oauth/token?mfa_token=xxxxx, Status: 500"), std::string::npos)
          << run.result.out;
    }
    EXPECT_EQ(found(all, run.result.out), "") << run.name << ": standard output";
    EXPECT_EQ(found(all, run.result.err), "") << run.name << ": standard error";
    EXPECT_EQ(found(typed, run.result.echo), "") << run.name << ": the terminal's echo";
  }

  // Every file left below the home directory (the runs' working directories
  // and TMPDIRs included), by name and content; the cache file holds exactly
  // the administrator's token.
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home())) {
    EXPECT_EQ(found(all, entry.path().string()), "");
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string content = readFile(entry.path());
    if (entry.path() == fs::path(credentialsPath())) {
      EXPECT_EQ(content, adminToken_);
      continue;
    }
    EXPECT_EQ(found(all, content), "") << entry.path();
  }
  EXPECT_EQ(files, 1) << "files besides the token cache file";

  // The check itself sees what it looks for.
  EXPECT_NE(found(all, "x" + formEscape(kTypedPassword, true)), "");
  EXPECT_NE(
      found(all, base64(std::string(settings::kLoginClientID) + ":" + settings::kLoginClientSecret,
                        true, true)),
      "");
  EXPECT_NE(found(all, adminToken_), "");
  EXPECT_GE(all.size(), 20u);
}

// A proxy setting the transport cannot use is named in the failure without
// its password: CI logs keep what a run prints.
TEST_F(SecretHygiene, AProxyPasswordIsNeverPrinted) {
  const std::string grant = "https://" + kLoginHost + "/oauth/token?mfa_token=";
  const struct {
    std::string proxy;
    std::string cause;
  } cases[] = {
      {"http://proxy-user:pr0xy-secret@proxy:99999",
       "Unsupported proxy syntax in 'http://***@proxy:99999'"},
      {"gopher://proxy-user:pr0xy-secret@proxy:3128",
       "Unsupported proxy scheme for 'gopher://***@proxy:3128'"},
      {"http://proxy-user:pr0xy-secret@[::1", "Unsupported proxy syntax in 'http://***@[::1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    env_["HTTPS_PROXY"] = c.proxy;
    const RunResult r = kestrel({}, kAda.userName + "\n" + kAda.password + "\n\n");
    EXPECT_EQ(r.out.find("pr0xy-secret"), std::string::npos);
    EXPECT_EQ(r.status, 1);
    // WinHTTP is given the proxy's host and port alone, and words its
    // failures its own way.
    if (underWine()) continue;
    EXPECT_EQ(r.out, "No user credentials cached at " + shownPath(credentialsPath()) +
                         "\n"
                         "Could not get public key from SSO endpoint\n"
                         "Enter your Tarvex credentials\n"
                         "Username: Password: \n"
                         "If your user is opted with MFA, enter MFA code. Otherwise press enter "
                         "to skip.\n"
                         "MFA: \n"
                         "Could not fetch token from Tarvex, Post \"" +
                         grant + "\": " + c.cause + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// A password holding a byte that ends a URL's authority makes libcurl
// refuse the proxy setting, which it then quotes whole, past where the
// user information seems to end: the password is hidden by its value, on
// standard output and in the trace's failure and proxy fields.
TEST_F(SecretHygiene, AProxyPasswordThatBreaksTheUrlIsNeverPrinted) {
  const std::string grant = "https://" + kLoginHost + "/oauth/token?mfa_token=";
  const struct {
    std::string password;
    std::string cause;
  } cases[] = {
      {"pr0xy#secret", "Unsupported proxy syntax in 'http://***@proxy:3128'"},
      {"pr0xy/secret", "Unsupported proxy syntax in 'http://***@proxy:3128'"},
      {"pr0xy?secret", "Unsupported proxy syntax in 'http://***@proxy:3128'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    env_["HTTPS_PROXY"] = "http://proxy-user:" + c.password + "@proxy:3128";
    env_["KESTREL_LOG"] = "debug";
    const RunResult r = kestrel({}, kAda.userName + "\n" + kAda.password + "\n\n");
    const std::vector<Secret> secrets = {{"the proxy's password", c.password},
                                         {"the proxy's user name", "proxy-user"},
                                         {"ada's password", kAda.password}};
    EXPECT_EQ(found(secrets, r.out), "") << "standard output";
    EXPECT_EQ(found(secrets, r.err), "") << "standard error";
    EXPECT_EQ(r.status, 1);
    // WinHTTP is given the proxy's host and port alone, and words its
    // failures its own way.
    if (underWine()) continue;
    EXPECT_EQ(r.out, "No user credentials cached at " + shownPath(credentialsPath()) +
                         "\n"
                         "Could not get public key from SSO endpoint\n"
                         "Enter your Tarvex credentials\n"
                         "Username: Password: \n"
                         "If your user is opted with MFA, enter MFA code. Otherwise press enter "
                         "to skip.\n"
                         "MFA: \n"
                         "Could not fetch token from Tarvex, Post \"" +
                         grant + "\": " + c.cause + "\n");
    EXPECT_NE(r.err.find(R"("failure":")" + c.cause), std::string::npos) << r.err;
  }
}

// A server that names the token it refuses in its WWW-Authenticate header:
// the header is traced, the token in it is not.
TEST_F(SecretHygiene, ATokenARefusalQuotesIsHiddenInTheTrace) {
  const std::string token = loginToken(kAda);
  cacheToken(token);
  sandbox::Fault fault;
  fault.host = kZoneService;
  fault.method = "GET";
  fault.path = "/v1/orlan/zones";
  fault.times = 0;
  fault.status = 401;
  fault.body = "";
  fault.headers = {{"WWW-Authenticate",
                    "Bearer error=\"invalid_token\", error_description=\"Invalid "
                    "access token: " +
                        token + "\""}};
  sandbox().addFault(fault);
  env_["KESTREL_LOG"] = "debug";
  const RunResult r = kestrel({"list", "-z", "alpha"});
  const std::vector<Secret> secrets = {{"ada's token", token},
                                       {"its signature", token.substr(token.rfind('.') + 1)}};
  EXPECT_EQ(found(secrets, r.out), "") << "standard output";
  EXPECT_EQ(found(secrets, r.err), "") << "standard error";
  EXPECT_NE(r.err.find(R"(WWW-Authenticate: Bearer error=\"invalid_token\", )"
                       R"(error_description=\"Invalid access token: ***\")"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "Trying cached user credentials found at " + shownPath(credentialsPath()) +
                       "\nCould not get zones for user. Got a non 200 response from Tarvex. "
                       "response code: 401");
  EXPECT_EQ(r.status, 1);
}

// The password grant moved to the same host under a path with a slash added
// (308 keeps the method, the body and the query), where it fails: the
// failure names where it went, the MFA code in it hidden.
TEST_F(SecretHygiene, AnMfaCodeInARedirectedGrantIsNeverPrinted) {
  const std::string moved = "https://" + kLoginHost + "/oauth/token/?mfa_token=" + kGrace.mfaCode;
  sandbox::Fault redirect;
  redirect.host = kLoginHost;
  redirect.method = "POST";
  redirect.path = "/oauth/token";
  redirect.redirectTo = moved;
  redirect.redirectStatus = 308;
  sandbox().addFault(redirect);
  sandbox::Fault drop;
  drop.host = kLoginHost;
  drop.method = "POST";
  drop.path = "/oauth/token/";
  drop.drop = sandbox::Fault::Drop::kBeforeHeaders;
  sandbox().addFault(drop);
  env_["KESTREL_LOG"] = "debug";
  const RunResult r =
      kestrel({}, kGrace.userName + "\n" + kGrace.password + "\n" + kGrace.mfaCode + "\n");
  const std::vector<Secret> secrets = {{"grace's MFA code", kGrace.mfaCode},
                                       {"grace's password", kGrace.password},
                                       {"the tool's client secret", settings::kLoginClientSecret}};
  EXPECT_EQ(found(secrets, r.out), "") << "standard output";
  EXPECT_EQ(found(secrets, r.err), "") << "standard error";
  EXPECT_EQ(r.status, 1);
  // WinHTTP words the dropped connection its own way.
  if (underWine()) return;
  EXPECT_EQ(r.out, "No user credentials cached at " + shownPath(credentialsPath()) +
                       "\n"
                       "Enter your Tarvex credentials\n"
                       "Username: Password: \n"
                       "If your user is opted with MFA, enter MFA code. Otherwise press enter "
                       "to skip.\n"
                       "MFA: \n"
                       "Could not fetch token from Tarvex, Post \"https://" +
                       kLoginHost + "/oauth/token/?mfa_token=***\": Empty reply from server\n");
}

}  // namespace
}  // namespace kestrel::e2e
