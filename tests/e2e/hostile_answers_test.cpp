// Answers no real server gives, from a peer that wants the tool to crash,
// hang or fill the machine's memory: each ends the run with status 1 and a
// failure line, never a signal.
#include <filesystem>

#include <gtest/gtest.h>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

const std::string kZoneHost = sandbox::Sandbox::zoneServiceHost(false);
const std::string kLoginHost = sandbox::Sandbox::loginHost(false);

class HostileAnswers : public MachineUserTest {
 protected:
  void answerWith(const std::string& host, const std::string& method, const std::string& path,
                  const std::string& body, bool gzip = false) {
    sandbox::Fault f;
    f.host = host;
    f.method = method;
    f.path = path;
    f.times = 0;
    f.status = 200;
    f.body = body;
    f.gzip = gzip;
    sandbox().addFault(f);
  }
};

// About 100,000 nested arrays: 200 kB that once overflowed the stack.
const std::string kDeep = std::string(100000, '[') + std::string(100000, ']');

TEST_F(HostileAnswers, DeepNestingFailsEveryBodyWithTheDecodersError) {
  const std::string tooDeep = "json: syntax error at byte 513: nesting deeper than 512";
  const struct {
    std::string name;
    std::string host, method, path;
    std::string out;  // after the sign-in line; some failure lines have no line end
  } routes[] = {
      {"zones", kZoneHost, "GET", "/v1/orlan/zones",
       "Could not get zones for user. Could not unmarshal body Error: " + tooDeep},
      {"credentials", kZoneHost, "GET", "/v1/orlan/zones/*",
       "User zones:\nAlpha\nalpha\nbeta\nZone selected with flag: alpha\n"
       "Could not get zones for user. Error unmarshalling response. Error : " +
           tooDeep},
      {"zone token", kAlphaUAA, "POST", "/oauth/token",
       "User zones:\nAlpha\nalpha\nbeta\nZone selected with flag: alpha\n"
       "Could not unmarshal response body\nCould not get client token\n"},
      {"page", kAlphaUAA, "GET", "/Users",
       "User zones:\nAlpha\nalpha\nbeta\nZone selected with flag: alpha\n"
       "Machine users in the zone:\n"
       "Could not list machine users. Error could not unmarshal response from UAA: " +
           tooDeep + "\n"},
  };
  signedInAs(kAda);
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    sandbox().clearFaults();
    answerWith(r.host, r.method, r.path, kDeep);
    const RunResult run = kestrel({"list", "-z", "alpha"});
    EXPECT_EQ(run.out, fileLine() + r.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
}

TEST_F(HostileAnswers, DeepNestingFromTheLoginService) {
  const std::string prompts =
      "Enter your Tarvex credentials\n"
      "Username: Password: \n"
      "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\n"
      "MFA: \n";
  // The key: the cached token cannot be verified, so the run asks.
  signedInAs(kAda);
  answerWith(kLoginHost, "GET", "/token_key", kDeep);
  const RunResult key = kestrel({});
  EXPECT_EQ(key.out, fileLine() +
                         "Could not get public key from SSO endpoint\n"
                         "Cached credentials expired or invalid\n" +
                         prompts + "Could not fetch token from Tarvex, Bad credentials\n");
  EXPECT_EQ(key.status, 1);

  // The grant of a new sign-in.
  sandbox().clearFaults();
  std::filesystem::remove(credentialsPath());
  answerWith(kLoginHost, "POST", "/oauth/token", kDeep);
  const RunResult grant = kestrel({}, "ada@acme.example\nada-password\n\n");
  EXPECT_EQ(grant.out.rfind("No user credentials cached at ", 0), 0u) << grant.out;
  EXPECT_NE(grant.out.find(prompts + "Could not fetch token from Tarvex, json: syntax error at "
                                     "byte 513: nesting deeper than 512\n"),
            std::string::npos)
      << grant.out;
  EXPECT_EQ(grant.status, 1);
  EXPECT_EQ(cachedToken(), "<missing>");
}

TEST_F(HostileAnswers, ABodyPastItsBoundFailsTheExchange) {
  // 65 MiB as such, and as a gzip body of a few dozen kB that unpacks to it.
  const std::string huge((std::size_t{65} << 20), '0');
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    ASSERT_EQ(sandbox().reset(), "");
    signedInAs(kAda);
    answerWith(kAlphaUAA, "GET", "/Users", huge, gzip);
    const RunResult r = kestrel({"list", "-z", "alpha"});
    EXPECT_EQ(r.out, adaPreamble() +
                         "Machine users in the zone:\n"
                         "Could not list machine users. Error Get \"https://" +
                         kAlphaUAA +
                         "/Users?startIndex=1&count=100\": the answer's body is larger than 64 "
                         "MiB\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(HostileAnswers, APeerSilentForAMinuteIsLeft) {
  // Silent after the headers of its answer: the run gives up after 60 s
  // without a byte, where it once waited for ever.
  const std::string stalled =
      "Operation too slow. Less than 1024 bytes/sec transferred the last 60 seconds";
  signedInAs(kAda);
  sandbox::Fault page;
  page.host = kAlphaUAA;
  page.method = "GET";
  page.path = "/Users";
  page.body = R"({"resources":[],"totalResults":0})";
  page.stallAfterHeaders = std::chrono::seconds(70);
  sandbox().addFault(page);
  RunOptions o = kestrelOptions({"list", "-z", "alpha"});
  o.timeout = std::chrono::seconds(100);
  const auto started = std::chrono::steady_clock::now();
  const RunResult r = runProgram(o);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.out, adaPreamble() + "Machine users in the zone:\n" +
                       "Could not list machine users. Error Get \"https://" + kAlphaUAA +
                       "/Users?startIndex=1&count=100\": " + stalled + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_GE(took, std::chrono::seconds(60));
  EXPECT_LT(took, std::chrono::seconds(70));
}

TEST_F(HostileAnswers, BurstsBetweenLongPausesAreStillATrickle) {
  // 8 KiB every 50 s: right after each burst an average over the last few
  // seconds looks healthy, yet the first minute brings 8 KiB of the 60 KiB
  // it owes. The run ends with that minute, before the second burst would
  // have made the answer whole.
  const std::string stalled =
      "Operation too slow. Less than 1024 bytes/sec transferred the last 60 seconds";
  std::string body = R"({"resources":[],"totalResults":0})";
  body.resize(std::size_t{16} << 10, ' ');
  signedInAs(kAda);
  sandbox::Fault page;
  page.host = kAlphaUAA;
  page.method = "GET";
  page.path = "/Users";
  page.body = body;
  page.trickleEvery = std::chrono::seconds(50);
  page.trickleBytes = std::size_t{8} << 10;
  sandbox().addFault(page);
  RunOptions o = kestrelOptions({"list", "-z", "alpha"});
  o.timeout = std::chrono::seconds(150);
  const auto started = std::chrono::steady_clock::now();
  const RunResult r = runProgram(o);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.out, adaPreamble() + "Machine users in the zone:\n" +
                       "Could not list machine users. Error Get \"https://" + kAlphaUAA +
                       "/Users?startIndex=1&count=100\": " + stalled + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_GE(took, std::chrono::seconds(60));
  EXPECT_LT(took, std::chrono::seconds(100));
}

}  // namespace
}  // namespace kestrel::e2e
