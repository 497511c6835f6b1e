/*
 * Tests the secret request, the grant and their combination in getToken against a scripted
 * transport. Each case builds a fresh CmdRig, queues the answers in the order the code will ask
 * for them, makes the call, then compares the recorded requests, the console text and the result.
 * Calls that may end the run go through rig.run, which gives the exit status, or -1 when the call
 * returned normally. The tables hold exact messages, so a change of wording in the code has to be
 * made here too.
 */
#include "cmd/zone_admin_token.h"

#include <gtest/gtest.h>

#include <optional>

#include "cmd/cmd_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

// The space makes the form-encoded secret differ from the raw one; the console text is searched
// for the raw form.
constexpr char kSecret[] = "s3cr3t value";
constexpr char kToken[] = "zone-admin-token";

TEST(GetUserAdminClientSecretTest, RequestNamesTheZoneAsOnePathSegment) {
  // Pairs of a zone id and the path segment expected for it. The first two must stay unchanged. In
  // the others a slash, question mark or hash would otherwise split the path or start a query or
  // fragment, and the percent sign itself becomes %25, so "50% off" gives 50%25%20off.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01", "0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01"},
      {"plain_id.v2~", "plain_id.v2~"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"50% off", "50%25%20off"},
      {"line\nbreak", "line%0Abreak"},
  };
  for (const auto& [id, segment] : cases) {
    CmdRig rig;
    // A good answer lets the call return normally, which matters because it is made outside
    // rig.run here.
    rig.transport->reply(200, R"({"clientSecret":"x"})");
    (void)getUserAdminClientSecret(rig.services, rig.state, id);
    // Asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(rig.transport->requests.size(), 1u) << id;
    const auto& r = rig.transport->requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "https://zones.example/v1/orlan/zones/" + segment +
                         "/credentials?clientID=useradmin");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].name, "Authorization");
    EXPECT_EQ(r.headers[0].value, "Bearer admin-token");
  }
}

// One answer of the zone service and what must come of it. The status and `cut` together choose
// how the transport behaves, and the remaining fields are compared with the result.
struct SecretCase {
  std::string name;
  std::optional<int> status;  // none: the exchange fails with "connection reset"
  std::string body;
  std::string out;
  // -1 when the call must return, otherwise the status the run ends with.
  int endStatus;
  // Compared only when endStatus is -1.
  std::string secret;
  // Set: the body breaks off after `body` with this cause.
  std::optional<std::string> cut = std::nullopt;
};

TEST(GetUserAdminClientSecretTest, AnswersOfTheZoneService) {
  // Failed exchanges quote the URL in their message, so this has to match the host set up by the
  // rig and the id z1 used in the loop.
  const std::string url = "https://zones.example/v1/orlan/zones/z1/credentials?clientID=useradmin";
  // An absent secret and a null body count as success with an empty secret. The input cut off
  // after "half" is 21 bytes long, so its error names byte 22, one past the end. The 403 body
  // holds a secret that must not turn up in the output, and the last case fixes the order of
  // checks: a broken body is reported before the status.
  const std::vector<SecretCase> cases = {
      {"secret", 200, R"({"clientId":"other","clientSecret":"s p"})", "", -1, "s p"},
      {"no secret", 200, R"({"clientId":"useradmin"})", "", -1, ""},
      {"null body", 200, "null", "", -1, ""},
      {"secret of the wrong type", 200, R"({"clientSecret":5})",
       "Could not get zones for user. Error unmarshalling response. Error : json: cannot decode "
       "number 5 into field \"clientSecret\" of type string",
       1, ""},
      {"not JSON", 200, R"({"clientSecret":"half)",
       "Could not get zones for user. Error unmarshalling response. Error : json: syntax error at "
       "byte 22: unexpected end of input",
       1, ""},
      {"status 403", 403, R"({"error":"access_denied","secret":"leak"})",
       "Could not get zones for user. Error non 200 response: status code 403", 1, ""},
      {"transport failure", std::nullopt, "",
       "Could not get zones for the user. Error : Get \"" + url + "\": connection reset", 1, ""},
      {"body cut short", 200, R"({"clientSecret":"s p"})",
       "Could not get zones for user. Error : Get \"" + url + "\": connection reset", 1, "",
       "connection reset"},
      {"a body cut short wins over a bad status", 403, "",
       "Could not get zones for user. Error : Get \"" + url + "\": connection reset", 1, "",
       "connection reset"},
  };
  for (const auto& c : cases) {
    CmdRig rig;
    // Tested first, because a case with a cut also has a status and would otherwise be played as a
    // whole reply.
    if (c.status && c.cut) {
      rig.transport->replyCut(*c.status, c.body, *c.cut);
    } else if (c.status) {
      rig.transport->reply(*c.status, c.body);
    } else {
      rig.transport->fail("connection reset");
    }
    // No case expects this value, so a call that returned without setting the secret would show in
    // the comparison.
    std::string secret = "<unset>";
    const int status =
        rig.run([&] { secret = getUserAdminClientSecret(rig.services, rig.state, "z1"); });
    EXPECT_EQ(rig.console.outText(), c.out) << c.name;
    EXPECT_EQ(status, c.endStatus) << c.name;
    // When the run ends, the assignment inside the lambda is never reached and the marker is still
    // there, so there is nothing to compare.
    if (c.endStatus == -1) {
      EXPECT_EQ(secret, c.secret) << c.name;
    }
  }
}

TEST(GetUserAdminClientSecretTest, AnUnbuildableUrlEndsTheRun) {
  CmdRig rig;
  // The space makes the URL impossible to parse, so the failure comes from building the request
  // and the transport must see none.
  rig.state.zoneServiceHost = "zones example";
  EXPECT_EQ(rig.run([&] { (void)getUserAdminClientSecret(rig.services, rig.state, "z1"); }), 1);
  EXPECT_TRUE(rig.transport->requests.empty());
  EXPECT_EQ(rig.console.outText(),
            "Could not get zones for user. Error parse \"https://zones "
            "example/v1/orlan/zones/z1/credentials?clientID=useradmin\": invalid space in URL");
}

TEST(GetAccessTokenTest, FormBodyInByteOrderWithEscapes) {
  // In a form a space becomes a plus sign, not %20 as in the path segment above. An empty secret
  // still sends its field, and the two UTF-8 bytes of the accented letter are escaped one by one,
  // while ~-._ stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "client_id=useradmin&client_secret=plain&grant_type=client_credentials"},
      {"a b&c+d=e",
       "client_id=useradmin&client_secret=a+b%26c%2Bd%3De&grant_type=client_credentials"},
      {"", "client_id=useradmin&client_secret=&grant_type=client_credentials"},
      {"\xc3\xa9~-._",
       "client_id=useradmin&client_secret=%C3%A9~-._&grant_type=client_credentials"},
  };
  for (const auto& [secret, body] : cases) {
    CmdRig rig;
    rig.transport->reply(200, R"({"access_token":"t"})");
    EXPECT_EQ(getAccessToken(rig.services, "useradmin", secret, "https://uaa.example/oauth/token"),
              "t");
    ASSERT_EQ(rig.transport->requests.size(), 1u);
    const auto& r = rig.transport->requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://uaa.example/oauth/token");
    EXPECT_EQ(r.body, body);
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].name, "Content-Type");
    EXPECT_EQ(r.headers[0].value, "application/x-www-form-urlencoded");
    EXPECT_EQ(r.headers[1].name, "Accept");
    EXPECT_EQ(r.headers[1].value, "application/json");
  }
}

// One answer of the token endpoint and its outcome. There is no field for the exit status, since
// every case must leave the run going. An empty token stands for a refusal as well as for an
// answer without a token, and only `out` tells the two apart.
struct GrantCase {
  std::string name;
  std::optional<int> status;  // none: the exchange fails with "timed out"
  std::string body;
  std::string out;
  std::string token;
  // Set: the body breaks off after `body` with this cause.
  std::optional<std::string> cut = std::nullopt;
};

TEST(GetAccessTokenTest, AnswersOfTheTokenEndpoint) {
  // A bad expires_in fails the whole decode, so the token t3 or t4 beside it is lost. The 401 case
  // carries a token that must not be used. Unlike with the secret, a bad status is reported before
  // a broken body, as the last case shows.
  const std::vector<GrantCase> cases = {
      {"token", 200, R"({"access_token":"t1","token_type":"bearer","expires_in":43199})", "", "t1"},
      {"key in other letter case", 200, R"({"ACCESS_TOKEN":"t2"})", "", "t2"},
      {"empty object", 200, "{}", "", ""},
      {"null body", 200, "null", "", ""},
      {"fractional expires_in", 200, R"({"access_token":"t3","expires_in":43199.5})",
       "Could not unmarshal response body\n", ""},
      {"expires_in in quotes", 200, R"({"access_token":"t4","expires_in":"43199"})",
       "Could not unmarshal response body\n", ""},
      {"not JSON", 200, "<html>", "Could not unmarshal response body\n", ""},
      {"status 401", 401, R"({"access_token":"t5"})", "Non 200 response to get client token\n", ""},
      {"transport failure", std::nullopt, "",
       "Could not make request to get client credentials. Error Post "
       "\"https://uaa.example/oauth/token\": timed out\n",
       ""},
      {"body cut short, the JSON whole", 200, R"({"access_token":"t6"})",
       "Could not decode response body\n", "", "connection reset"},
      {"body cut short", 200, R"({"access_t)", "Could not decode response body\n", "",
       "connection reset"},
      {"a bad status wins over a body cut short", 401, "", "Non 200 response to get client token\n",
       "", "connection reset"},
  };
  for (const auto& c : cases) {
    CmdRig rig;
    // Has to precede the test of the status alone, which would also match a cut case.
    if (c.status && c.cut) {
      rig.transport->replyCut(*c.status, c.body, *c.cut);
    } else if (c.status) {
      rig.transport->reply(*c.status, c.body);
    } else {
      rig.transport->fail("timed out");
    }
    std::string token = "<unset>";
    // Every case expects -1, the failing ones too: getAccessToken reports by its line and an empty
    // string, never by ending the run.
    EXPECT_EQ(rig.run([&] {
      token = getAccessToken(rig.services, "useradmin", kSecret, "https://uaa.example/oauth/token");
    }),
              -1)
        << c.name;
    EXPECT_EQ(token, c.token) << c.name;
    EXPECT_EQ(rig.console.outText(), c.out) << c.name;
  }
}

TEST(GetAccessTokenTest, AnUnbuildableUrlPrintsALine) {
  CmdRig rig;
  EXPECT_EQ(getAccessToken(rig.services, "useradmin", kSecret, "https://uaa example/oauth/token"),
            "");
  // The build failure is found before sending, so the transport stays untouched.
  EXPECT_TRUE(rig.transport->requests.empty());
  EXPECT_EQ(rig.console.outText(), "Could not build request to get client credentials\n");
}

// Sets just the id and the login URL, the two members that getToken reads.
records::OrlanIdentityZone zone(std::string loginURL) {
  records::OrlanIdentityZone z;
  z.ID = "z1";
  z.LoginURL = std::move(loginURL);
  return z;
}

TEST(GetTokenTest, SecretThenGrantAtTheLoginUrl) {
  // The token path is appended without tidying: a trailing slash in the login URL gives a double
  // slash, and a path such as /uaa is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://alpha.uaa.example", "https://alpha.uaa.example/oauth/token"},
      {"https://alpha.uaa.example/", "https://alpha.uaa.example//oauth/token"},
      {"https://gamma.uaa.example/uaa", "https://gamma.uaa.example/uaa/oauth/token"},
  };
  for (const auto& [loginURL, tokenURL] : cases) {
    CmdRig rig;
    // The answer names a different client, yet the grant body checked below must still say
    // useradmin. The replies are used in order, the secret first and the token second.
    rig.transport->reply(200, R"({"clientId":"someone-else","clientSecret":"s"})");
    rig.transport->reply(200, std::string(R"({"access_token":")") + kToken + R"("})");
    EXPECT_EQ(getToken(rig.services, rig.state, zone(loginURL)), kToken);
    // Two, because the connection opened ahead is not recorded as a request.
    ASSERT_EQ(rig.transport->requests.size(), 2u);
    EXPECT_EQ(rig.transport->requests[1].url, tokenURL);
    EXPECT_EQ(rig.transport->requests[1].body,
              "client_id=useradmin&client_secret=s&grant_type=client_credentials");
    EXPECT_EQ(rig.console.outText(), "");
  }
}

TEST(GetTokenTest, NoTokenEndsTheRunAndNeverShowsTheSecret) {
  // Each entry pairs the status and body of the second exchange with the full console text. A
  // refused or undecodable grant prints its own line before the one from getToken, while an answer
  // that merely lacks a token prints the latter alone.
  const std::vector<std::pair<std::pair<int, std::string>, std::string>> cases = {
      {{401, R"({"error":"unauthorized"})"},
       "Non 200 response to get client token\nCould not get client token\n"},
      {{200, "{}"}, "Could not get client token\n"},
      {{200, "null"}, "Could not get client token\n"},
      {{200, R"({"access_token":"t","expires_in":1.5})"},
       "Could not unmarshal response body\nCould not get client token\n"},
  };
  for (const auto& [answer, out] : cases) {
    CmdRig rig;
    rig.transport->reply(200, std::string(R"({"clientSecret":")") + kSecret + R"("})");
    rig.transport->reply(answer.first, answer.second);
    // Runs inside rig.run because the missing token must end the run with status 1, although
    // getAccessToken on its own would have returned.
    EXPECT_EQ(rig.run([&] {
      (void)getToken(rig.services, rig.state, zone("https://alpha.uaa.example"));
    }),
              1);
    EXPECT_EQ(rig.console.outText(), out);
    EXPECT_EQ(rig.console.outText().find(kSecret), std::string::npos);
    // The other stream is checked as well, since a message sent there would not show up in
    // outText.
    EXPECT_EQ(rig.console.errText(), "");
  }
}

}  // namespace
}  // namespace kestrel::cmd
