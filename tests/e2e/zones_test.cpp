// Zone selection and the zone administrator token, through the real binary
// against the sandbox: what the administrator sees, what the zone service and
// the zone's UAA server receive, and the exit status.
#include <gtest/gtest.h>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

// Runs `kestrel list` as a signed-in administrator and compares its output with text put together
// in the order a run prints it: the sign-in line, the zone printout, the zone's selection, then
// the user listing or an error. Behind that output stands a chain of requests: the zone directory,
// the chosen zone's credentials, the grant at that zone's UAA host, and its users. Tests break one
// link with a sandbox fault and check the message, the exit status and, for the later links, that
// the next request was not made. Loops that add faults clear the old ones first.
const std::string kZoneHost = sandbox::Sandbox::zoneServiceHost(false);
constexpr char kAlphaHost[] = "alpha.uaa.tarvex.example";
constexpr char kBetaHost[] = "beta.uaa.tarvex.example";
// In byte order, capitals before small letters: "Alpha" precedes "alpha" because 'A' is 65 and 'a'
// is 97. The two are separate zones that differ in case alone, which the selection tests rely on.
constexpr char kAdaZones[] = "User zones:\nAlpha\nalpha\nbeta\n";
// Unlike the zone names, these stand in an order that ignores case: METRICS comes between
// deploy-bot and no-mail-bot, where byte order would put it first.
constexpr char kAlphaUsers[] =
    "Machine users in the zone:\n"
    "build-bot@acme.example\n"
    "deploy-bot@acme.example\n"
    "METRICS@CI.ACME.EXAMPLE\n"
    "no-mail-bot@acme.example\n";

class Zones : public SandboxTest {
 protected:
  // With ada's token cached beforehand, runs find it and print the signedIn() line instead of
  // asking for a user name and password.
  void SetUp() override {
    SandboxTest::SetUp();
    signedInAs(kAda);
  }
  // What the sign-in prints when it finds the cached token good.
  std::string signedIn() const {
    return "Trying cached user credentials found at " + shownPath(credentialsPath()) + "\n";
  }
  // Replaces the answer to one host and path with the given status and body. It leaves `times` at
  // the sandbox's default, so a test whose fault must hold for repeated requests builds its own,
  // as CredentialsExchangeOrBodyFails does.
  void fault(std::string host, std::string path, int status, std::optional<std::string> body) {
    sandbox::Fault f;
    f.host = std::move(host);
    f.path = std::move(path);
    f.status = status;
    f.body = std::move(body);
    sandbox().addFault(f);
  }
};

TEST_F(Zones, SortedPrintoutThenTheFlagsZone) {
  const RunResult r = kestrel({"list", "--zone", "alpha"});
  EXPECT_EQ(r.out, signedIn() + kAdaZones + "Zone selected with flag: alpha\n" + kAlphaUsers);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The match takes in longer paths that begin with this one, so both the directory request and
  // the credentials request beneath it come back, in the order they were made.
  const auto zones = requestsTo(kZoneHost, "/v1/orlan/zones");
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].method, "GET");
  EXPECT_EQ(zones[0].path, "/v1/orlan/zones");
  EXPECT_EQ(zones[0].query, "");
  EXPECT_EQ(zones[1].path, "/v1/orlan/zones/0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01/credentials");
  EXPECT_EQ(zones[1].query, "clientID=useradmin");
  // "Alpha" is another zone: nothing of it is asked for.
  EXPECT_TRUE(requestsTo("alpha-legacy.uaa.tarvex.example").empty());
}

// A name given by flag is matched whole: other case, a trailing space or added words all make it
// unknown. An empty flag counts as none and leads to the prompt. The prompt takes the first word
// of the line, so "  Alpha  trailing words" selects Alpha, and an end of input gives an empty
// name, which is not found.
TEST_F(Zones, SelectionByFlagOrPrompt) {
  struct Case {
    std::vector<std::string> words;
    std::string input;
    std::string after;  // output after the zone printout
    int status;
  } cases[] = {
      {{"list", "--zone", "Alpha"},
       "",
       "Zone selected with flag: Alpha\nMachine users in the zone:\nlegacy-bot@acme.example\n",
       0},
      {{"list", "--zone", "ALPHA"},
       "",
       "Zone selected with flag: ALPHA\nZone ALPHA is not found. Provide a valid zone name.\n",
       1},
      {{"list", "--zone", "alpha "},
       "",
       "Zone selected with flag: alpha \nZone alpha  is not found. Provide a valid zone name.\n",
       1},
      {{"list", "--zone", "Alpha (legacy)"},
       "",
       "Zone selected with flag: Alpha (legacy)\nZone Alpha (legacy) is not found. Provide a "
       "valid zone name.\n",
       1},
      {{"list", "--zone="},
       "Alpha\n",
       "Enter a zone name:\nMachine users in the zone:\nlegacy-bot@acme.example\n",
       0},
      {{"list"},
       "  Alpha  trailing words\n",
       "Enter a zone name:\nMachine users in the zone:\nlegacy-bot@acme.example\n",
       0},
      {{"list"}, "", "Enter a zone name:\nZone  is not found. Provide a valid zone name.\n", 1},
  };
  for (const auto& c : cases) {
    const RunResult r = kestrel(c.words, c.input);
    // The message names the last word of the command, which is the flag's value where one is
    // given.
    EXPECT_EQ(r.out, signedIn() + kAdaZones + c.after) << c.words.back();
    EXPECT_EQ(r.status, c.status) << c.words.back();
  }
}

TEST_F(Zones, AnAdministratorWithoutZones) {
  // Takes the place of ada's sign-in from SetUp for both runs below.
  signedInAs({"nobody@acme.example", "nobody-password", ""});
  const RunResult withFlag = kestrel({"list", "-z", "alpha"});
  EXPECT_EQ(withFlag.out, signedIn() +
                              "User zones:\nZone selected with flag: alpha\nZone alpha is not "
                              "found. Provide a valid zone name.\n");
  EXPECT_EQ(withFlag.status, 1);
  // beta is one of ada's zones, so the refusal shows that a name is looked up among the signed-in
  // user's own zones. The prompt comes even when there are none to choose from.
  const RunResult prompted = kestrel({"list"}, "beta\n");
  EXPECT_EQ(prompted.out, signedIn() +
                              "User zones:\nEnter a zone name:\nZone beta is not found. Provide a "
                              "valid zone name.\n");
  EXPECT_EQ(prompted.status, 1);
}

// A body that decodes but holds no zones, whether null or without the key, is an empty list: the
// heading is printed and the selection fails by name. A body that does not decode, or a status
// other than 200, ends the run before the heading.
TEST_F(Zones, DirectoryAnswers) {
  const std::string fail = "Could not get zones for user. ";
  struct Case {
    std::string name;
    int status;
    std::optional<std::string> body;
    std::string after;  // output after the sign-in line
    int exit;
  } cases[] = {
      {"null body", 200, "null",
       "User zones:\nZone selected with flag: alpha\nZone alpha is not found. Provide a valid "
       "zone name.\n",
       1},
      {"no zones key", 200, R"({"zone":[]})",
       "User zones:\nZone selected with flag: alpha\nZone alpha is not found. Provide a valid "
       "zone name.\n",
       1},
      {"not JSON", 200, "<html>",
       fail + "Could not unmarshal body Error: json: syntax error at byte 1: unexpected character",
       1},
      {"created as text", 200, R"({"zones":[{"subdomain":"alpha","created":"yesterday"}]})",
       fail + "Could not unmarshal body Error: json: cannot decode string into field "
              "\"zones.created\" of type int64",
       1},
      {"status 403", 403, R"({"error":"access_denied"})",
       fail + "Got a non 200 response from Tarvex. response code: 403", 1},
  };
  // Positions in JSON errors count from 1: in "<html>" the first character is already wrong, hence
  // "byte 1".
  for (const auto& c : cases) {
    sandbox().clearFaults();
    fault(kZoneHost, "/v1/orlan/zones", c.status, c.body);
    const RunResult r = kestrel({"list", "--zone", "alpha"});
    EXPECT_EQ(r.out, signedIn() + c.after) << c.name;
    EXPECT_EQ(r.status, c.exit) << c.name;
  }
}

// Where the exchange broke decides the message: with no headers the request could not be made,
// while an answer cut off after its headers, with or without part of its body, could not be read.
TEST_F(Zones, DirectoryExchangeOrBodyFails) {
  using Drop = sandbox::Fault::Drop;
  const std::string url = "\"https://" + kZoneHost + "/v1/orlan/zones\": ";
  struct Case {
    std::string name;
    Drop drop;
    bool truncate;
    std::string start;  // of the output after the sign-in line
  } cases[] = {
      {"no answer", Drop::kBeforeHeaders, false,
       "Could not get zones for user. Could not make request to get zones. Error: Get " + url},
      {"headers only", Drop::kAfterHeaders, false,
       "Could not get zones for user. Could not read response from Tarvex. Error: Get " + url +
           "transfer closed with "},
      {"half the body", Drop::kNone, true,
       "Could not get zones for user. Could not read response from Tarvex. Error: Get " + url +
           "transfer closed with "},
  };
  for (const auto& c : cases) {
    sandbox().clearFaults();
    sandbox::Fault f;
    f.host = kZoneHost;
    f.path = "/v1/orlan/zones";
    f.drop = c.drop;
    f.truncateBody = c.truncate;
    sandbox().addFault(f);
    const RunResult r = kestrel({"list", "--zone", "alpha"});
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix. The
    // cause that ends the message is left open.
    EXPECT_EQ(r.out.rfind(signedIn() + c.start, 0), 0u) << c.name << ": " << r.out;
    EXPECT_NE(r.out.back(), '\n') << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST_F(Zones, TheGrantAsTheTokenEndpointSeesIt) {
  const RunResult r = kestrel({"list", "--zone", "beta"});
  EXPECT_EQ(r.status, 0);
  const auto grants = requestsTo(kBetaHost, "/oauth/token");
  ASSERT_EQ(grants.size(), 1u);
  const auto& g = grants[0];
  // Form encoding turns a space into "+", so the secret's own "+" must go out as %2B, "&" as %26
  // and "=" as %3D. Sent raw, "&" would end the secret early and "+" would be read as a space.
  EXPECT_EQ(g.method, "POST");
  // The seed's secret is "beta secret & more=+".
  EXPECT_EQ(g.body,
            "client_id=useradmin&client_secret=beta+secret+%26+more%3D%2B&grant_type=client_"
            "credentials");
  // Looking up a missing header with [] yields an empty string, which fails the comparison below.
  // It also inserts the name, so the absence of Authorization is checked with count instead.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : g.headers) headers[name] = value;
  EXPECT_EQ(headers["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["Content-Length"], std::to_string(g.body.size()));
  // The client's id and secret travel in the form body alone, not in a Basic header as well.
  EXPECT_EQ(headers.count("Authorization"), 0u);
  // Neither the secret nor the zone token is shown.
  EXPECT_EQ(r.out.find("beta secret"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST_F(Zones, CredentialsFailures) {
  const std::string fail = "Could not get zones for user. Error ";
  const std::string credentials =
      "/v1/orlan/zones/0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01/credentials";
  struct Case {
    std::string name;
    int status;
    std::optional<std::string> body;
    std::string last;  // output after "Zone selected with flag: alpha\n"
  } cases[] = {
      {"status 403", 403, R"({"error":"access_denied","error_description":"no"})",
       fail + "non 200 response: status code 403"},
      {"not JSON", 200, "secret",
       fail + "unmarshalling response. Error : json: syntax error at byte 1: unexpected character"},
      {"secret of the wrong type", 200, R"({"clientSecret":1})",
       fail + "unmarshalling response. Error : json: cannot decode number 1 into field "
              "\"clientSecret\" of type string"},
      {"no secret: the grant is refused", 200, R"({"clientId":"useradmin"})",
       "Non 200 response to get client token\nCould not get client token\n"},
  };
  for (const auto& c : cases) {
    sandbox().clearFaults();
    // After the loop the log holds the last case's requests alone, and the check of the grant
    // below reads them. The case without a secret must therefore stay last.
    sandbox().clearRequests();
    // The fault covers alpha's credentials path but not the directory itself, so the zone printout
    // still comes first. In the last case the token endpoint has no fault: it refuses the empty
    // secret by itself.
    fault(kZoneHost, credentials, c.status, c.body);
    const RunResult r = kestrel({"list", "--zone", "alpha"});
    EXPECT_EQ(r.out, signedIn() + kAdaZones + "Zone selected with flag: alpha\n" + c.last)
        << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(requestsTo(kAlphaHost, "/Users").empty()) << c.name;
  }
  // Without a secret the grant goes out all the same, with an empty one.
  const auto grants = requestsTo(kAlphaHost, "/oauth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].body, "client_id=useradmin&client_secret=&grant_type=client_credentials");
}

// The two messages differ in wording as well as in cause: "for the user" when no answer came, "for
// user" when its body could not be read.
TEST_F(Zones, CredentialsExchangeOrBodyFails) {
  using Drop = sandbox::Fault::Drop;
  const std::string url = "Get \"https://" + kZoneHost +
                          "/v1/orlan/zones/0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01/"
                          "credentials?clientID=useradmin\": ";
  struct Case {
    std::string name;
    Drop drop;
    bool truncate;
    std::string start;  // of the output after "Zone selected with flag: alpha\n"
  } cases[] = {
      {"no answer", Drop::kBeforeHeaders, false,
       "Could not get zones for the user. Error : " + url},
      {"headers only", Drop::kAfterHeaders, false,
       "Could not get zones for user. Error : " + url + "transfer closed with "},
      {"half the body", Drop::kNone, true,
       "Could not get zones for user. Error : " + url + "transfer closed with "},
  };
  for (const auto& c : cases) {
    sandbox().clearFaults();
    sandbox().clearRequests();
    sandbox::Fault f;
    f.host = kZoneHost;
    // The pattern needs something after "zones/", so it catches the credentials request and leaves
    // the directory request, whose printout is expected, unharmed.
    f.path = "/v1/orlan/zones/*";
    // Every time: a connection dropped before any answer is tried again once.
    f.times = 0;
    f.drop = c.drop;
    f.truncateBody = c.truncate;
    sandbox().addFault(f);
    const RunResult r = kestrel({"list", "--zone", "alpha"});
    const std::string expected =
        signedIn() + kAdaZones + "Zone selected with flag: alpha\n" + c.start;
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << c.name << ": " << r.out;
    EXPECT_NE(r.out.back(), '\n') << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    // Without an answer about the credentials no grant is tried, unlike the case of an answer that
    // merely lacks the secret.
    EXPECT_TRUE(requestsTo(kAlphaHost, "/oauth/token").empty()) << c.name;
  }
}

// A 200 without an access token is a failure too, reported by the closing line alone. An
// expires_in of 43199.5 is no whole number, so the body is rejected although it carries a token.
TEST_F(Zones, TokenEndpointAnswers) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string last;
  } cases[] = {
      {"401", 401, R"({"error":"unauthorized"})",
       "Non 200 response to get client token\nCould not get client token\n"},
      {"empty object", 200, "{}", "Could not get client token\n"},
      {"null", 200, "null", "Could not get client token\n"},
      {"fractional expires_in", 200, R"({"access_token":"abc","expires_in":43199.5})",
       "Could not unmarshal response body\nCould not get client token\n"},
  };
  for (const auto& c : cases) {
    sandbox().clearFaults();
    sandbox().clearRequests();
    fault(kAlphaHost, "/oauth/token", c.status, c.body);
    const RunResult r = kestrel({"list", "--zone", "alpha"});
    EXPECT_EQ(r.out, signedIn() + kAdaZones + "Zone selected with flag: alpha\n" + c.last)
        << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(requestsTo(kAlphaHost, "/Users").empty()) << c.name;
  }
}

TEST_F(Zones, TokenEndpointUnreachable) {
  sandbox::Fault drop;
  drop.host = kAlphaHost;
  drop.path = "/oauth/token";
  drop.drop = sandbox::Fault::Drop::kBeforeHeaders;
  sandbox().addFault(drop);
  const RunResult r = kestrel({"list", "--zone", "alpha"});
  const std::string expected =
      signedIn() + kAdaZones +
      "Zone selected with flag: alpha\nCould not make request to get client credentials. Error "
      "Post \"https://alpha.uaa.tarvex.example/oauth/token\": ";
  EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
  // The 28 characters are the 26 of the sentence and a line break on either side. The cause before
  // them is left open, so the start and the end of the output are checked apart.
  EXPECT_EQ(r.out.substr(r.out.size() - 28), "\nCould not get client token\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kestrel::e2e
