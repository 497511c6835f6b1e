/*
 * Exercises the UAA server from the client's side, sending requests and checking the status and
 * JSON that come back. SetUp fetches a token for the alpha zone, and alpha() sends SCIM calls with
 * it, while tests on the beta zone fetch a token of their own. The rows of a table run in order
 * against the same server, so where rows create or delete users, later ones count on what earlier
 * ones did.
 */
#include "uaa_server.h"

#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

class UaaServerTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    alphaToken_ = zoneToken(kAlpha, "alpha-useradmin-secret");
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on with an
    // empty token.
    ASSERT_FALSE(alphaToken_.empty());
  }
  Reply alpha(const std::string& method, const std::string& path, const std::string& body = "") {
    return call({method,
                 kAlpha + path,
                 {bearer(alphaToken_), "Content-Type: application/json", "Accept: application/json",
                  "If-Match: 0"},
                 body});
  }
  std::string alphaToken_;
};

TEST_F(UaaServerTest, ClientCredentialsGrantChecksTheSecret) {
  struct Case {
    std::string url;
    std::string form;
    long status;
  };
  // Beta's secret holds characters that a form must escape, so the first row passes only if plus
  // signs and percent codes are decoded. The second sends just the beginning of that secret and
  // gets 401. Good credentials with another grant type give 400, and the last row reaches a zone
  // whose login URL has a path of its own.
  const Case cases[] = {
      {kBeta,
       "client_id=useradmin&client_secret=beta+secret+%26+more%3D%2B&grant_type=client_credentials",
       200},
      {kBeta, "client_id=useradmin&client_secret=beta+secret&grant_type=client_credentials", 401},
      {kAlpha, "client_id=other&client_secret=alpha-useradmin-secret&grant_type=client_credentials",
       401},
      {kAlpha, "client_id=useradmin&client_secret=alpha-useradmin-secret&grant_type=password", 400},
      {"https://gamma.uaa.tarvex.example/uaa",
       "client_id=useradmin&client_secret=gamma-useradmin-secret&grant_type=client_credentials",
       200},
  };
  for (const Case& c : cases) {
    Reply reply = call({"POST",
                        c.url + "/oauth/token",
                        {"Content-Type: application/x-www-form-urlencoded"},
                        c.form});
    EXPECT_EQ(reply.status, c.status) << c.url << " " << c.form << ": " << reply.body;
    if (c.status == 200) {
      EXPECT_FALSE(reply.text("access_token").empty());
    }
  }
}

TEST_F(UaaServerTest, ListsUsersInOneBasedPages) {
  std::string token = zoneToken(kBeta, "beta+secret+%26+more%3D%2B");
  struct Case {
    int start;
    int count;
    std::size_t items;
    const char* first;
  };
  // Beta has 250 users. Starting at 201 leaves 50 of the 100 wanted, 250 is the last user, and 251
  // gives an empty page rather than an error. A start of 0 is treated as 1.
  const Case cases[] = {
      {1, 100, 100, "stage-bot-000001@acme.example"},
      {201, 100, 50, "stage-bot-000201@acme.example"},
      {250, 100, 1, "stage-bot-000250@acme.example"},
      {251, 100, 0, nullptr},
      {0, 2, 2, "stage-bot-000001@acme.example"},
  };
  for (const Case& c : cases) {
    Reply reply = call({"GET",
                        kBeta + "/Users?startIndex=" + std::to_string(c.start) +
                            "&count=" + std::to_string(c.count),
                        {bearer(token), "Accept: application/json"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    json::value page = reply.json();
    EXPECT_EQ(page.at("totalResults"), 250);
    // The reply states the start that was used, so a request for 0 comes back as 1.
    EXPECT_EQ(page.at("startIndex"), std::max(c.start, 1));
    EXPECT_EQ(page.at("itemsPerPage"), c.items);
    ASSERT_EQ(page.at("resources").as_array().size(), c.items);
    // A null name marks the empty page, which has no first entry to look at.
    if (c.first) {
      EXPECT_EQ(page.at("resources").at(0).at("userName"), c.first);
    }
  }
}

TEST_F(UaaServerTest, UserRecordsCarryEveryField) {
  json::value user = alpha("GET", "/Users?startIndex=1&count=1").json().at("resources").at(0);
  // Only the presence of these keys is checked; the values of two follow below.
  for (const char* key :
       {"id", "externalId", "meta", "userName", "name", "emails", "groups", "approvals", "active",
        "verified", "origin", "zoneId", "passwordLastModified", "schemas"}) {
    EXPECT_TRUE(user.as_object().contains(key)) << key;
  }
  EXPECT_EQ(user.at("meta").at("created"), "2023-02-03T10:00:00.000Z");
  EXPECT_EQ(user.at("origin"), "uaa");
}

TEST_F(UaaServerTest, CreatesUsers) {
  const std::string created =
      R"({"userName":"new-bot@acme.example","password":"p w&x","emails":[{"value":"new-bot@acme.example"}]})";
  struct Case {
    std::string body;
    long status;
  };
  // The order matters: the first row creates the user, and the second sends the same body again
  // and meets it. The third differs from an existing name in letter case only, which still counts
  // as taken. The rest lack an e-mail or a name, are not JSON, or give a number as the name.
  const Case cases[] = {
      {created, 201},
      {created, 409},
      {R"({"userName":"BUILD-BOT@acme.example","password":"x","emails":[{"value":"b@acme.example"}]})",
       409},
      {R"({"userName":"x@acme.example"})", 400},
      {R"({"password":"x","emails":[{"value":"x@acme.example"}]})", 400},
      {"not json", 400},
      {R"({"userName":5,"emails":[{"value":"x@acme.example"}]})", 400},
  };
  for (const Case& c : cases) {
    Reply reply = alpha("POST", "/Users", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << ": " << reply.body;
  }
  json::value ids = alpha("POST", "/v2/ids/Users/emails", R"(["new-bot@acme.example"])").json();
  ASSERT_EQ(ids.as_array().size(), 1u);
  EXPECT_EQ(ids.at(0).at("origin"), "uaa");
  // Only the first row adds a user, so a total of 7 means that six were there before and that the
  // refused rows left nothing behind.
  EXPECT_EQ(alpha("GET", "/Users?startIndex=1&count=100").json().at("totalResults"), 7);
}

TEST_F(UaaServerTest, LooksIdsUpByEmailWithoutLetterCase) {
  struct Case {
    std::string body;
    long status;
    std::size_t found;
  };
  const Case cases[] = {
      {R"(["DEPLOY-BOT@ACME.EXAMPLE"])", 200, 1},
      {R"(["metrics@ci.acme.example"])", 200, 1},
      {R"(["jane.doe@acme.example"])", 200, 1},
      {R"(["nobody@acme.example"])", 200, 0},
      // Look-alikes whose other letter case is ASCII, as a server's
      // case-insensitive comparison takes them.
      {R"(["metric\u017f@c\u0131.acme.example"])", 200, 1},
      {R"(["m\u00e9trics@ci.acme.example"])", 200, 0},
      {R"("build-bot@acme.example")", 400, 0},
      {R"([1])", 400, 0},
  };
  for (const Case& c : cases) {
    Reply reply = alpha("POST", "/v2/ids/Users/emails", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    if (c.status == 200) {
      EXPECT_EQ(reply.json().as_array().size(), c.found) << c.body;
    }
  }
  json::value found =
      alpha("POST", "/v2/ids/Users/emails", R"(["Deploy-Bot@acme.example"])").json();
  // Asked in mixed case, the server returns the address as stored. Comparing the whole value also
  // rules out extra fields and a second match.
  EXPECT_EQ(found, *parseJson(R"([{"origin":"uaa","id":"7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f02",
      "email":"deploy-bot@acme.example","identity_zone_id":"alpha"}])"));
}

TEST_F(UaaServerTest, DeletesAndResetsPasswordsById) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    long status;
  };
  // The rows follow one user through its life: it is read, gets a new password and is deleted, and
  // from then on each call on its id gives 404. The row with 400 sends an object that has no
  // "password" member.
  const Case cases[] = {
      {"GET", "/Users/" + kBuildBotId, "", 200},
      {"GET", "/Users/unknown-id", "", 404},
      {"PUT", "/Users/" + kBuildBotId + "/password", R"({"password":"new"})", 200},
      {"PUT", "/Users/" + kBuildBotId + "/password", R"({"oldPassword":"x"})", 400},
      {"PUT", "/Users/unknown-id/password", R"({"password":"new"})", 404},
      {"DELETE", "/Users/" + kBuildBotId, "", 200},
      {"DELETE", "/Users/" + kBuildBotId, "", 404},
      {"GET", "/Users/" + kBuildBotId, "", 404},
      {"PUT", "/Users/" + kBuildBotId + "/password", R"({"password":"new"})", 404},
  };
  for (const Case& c : cases) {
    Reply reply = alpha(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << ": " << reply.body;
  }
}

TEST_F(UaaServerTest, ReadsOneUserById) {
  // The record is the one the listing holds, whatever user lists the same
  // address among its e-mails.
  const json::value listed = alpha("GET", "/Users?startIndex=1&count=100").json().at("resources");
  // The ids come from the listing itself, so each user on that page is read back and compared with
  // its listed record.
  for (const json::value& user : listed.as_array()) {
    const Reply reply = alpha("GET", "/Users/" + std::string(user.at("id").as_string()));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), user);
  }
  const Reply unknown = alpha("GET", "/Users/7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f99");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json().at("error"), "scim_resource_not_found");
}

TEST_F(UaaServerTest, ScimCallsNeedThisZonesToken) {
  std::string betaToken = zoneToken(kBeta, "beta+secret+%26+more%3D%2B");
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    long status;
  };
  // The first three rows give 401 because the server has no zone token of that text, even where
  // another service issued it. Beta's token is known but belongs elsewhere, hence 403.
  const Case cases[] = {
      {"no token", {}, 401},
      {"unknown token", {bearer("abc")}, 401},
      {"the login service's token", {bearer(adaToken())}, 401},
      {"another zone's token", {bearer(betaToken)}, 403},
      {"this zone's token", {bearer(alphaToken_)}, 200},
  };
  for (const Case& c : cases) {
    for (const auto& [method, path] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/Users?startIndex=1&count=100"},
                                                          {"POST", "/v2/ids/Users/emails"},
                                                          {"GET", "/Users/unknown"},
                                                          {"DELETE", "/Users/unknown"}}) {
      // The lookup by e-mail gets an empty array, a valid body, so that with the right token it
      // answers 200 and the status depends on the token alone.
      Reply reply = call({method, kAlpha + path, c.headers, method == "POST" ? "[]" : ""});
      const bool unknownUser = path == "/Users/unknown";
      // With the right token the unknown user gives 404. The other tokens keep their own status on
      // the same path, which shows that the token is checked before the user is looked up.
      long expected = c.status == 200 && unknownUser ? 404 : c.status;
      EXPECT_EQ(reply.status, expected) << c.name << " " << method << " " << path;
    }
  }
}

}  // namespace
}  // namespace kestrel::sandbox::testing
