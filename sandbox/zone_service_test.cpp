/*
 * Sends requests to the sandbox's zone service and checks status and body. Tokens come from
 * adaToken for the ordinary path, or from the sandbox's mint call where a test needs to choose
 * claims, algorithm or key. Both tables pair an accepted request with variations of it, so that a
 * refusal can be traced to what was varied.
 */
#include "zone_service.h"

#include "sandbox_test_support.h"
#include "time_text.h"

namespace kestrel::sandbox::testing {
namespace {

class ZoneServiceTest : public SandboxTest {
 protected:
  static Reply zones(const std::string& token, bool e2e = false) {
    return call(
        {"GET", "https://" + Sandbox::zoneServiceHost(e2e) + "/v1/orlan/zones", {bearer(token)}});
  }
  // A mint error fails the test without stopping it: the caller goes on with whatever token the
  // result holds.
  static std::string minted(json::value claims, const std::string& alg = "RS256",
                            const std::string& keyPem = "") {
    MintRequest request;
    request.alg = alg;
    request.claims = std::move(claims);
    request.keyPem = keyPem;
    MintResult result = sandbox().mint(request);
    EXPECT_EQ(result.error, "");
    return result.token;
  }
};

// Two of the subdomains differ only in case, so the listing must keep "alpha" and "Alpha" apart,
// and in this order.
TEST_F(ZoneServiceTest, ListsTheZonesTheAdminManagesWithEveryField) {
  Reply reply = zones(adaToken());
  ASSERT_EQ(reply.status, 200) << reply.body;
  json::value list = reply.json().at("zones");
  // ASSERT, because the lines below index the list and need all three entries.
  ASSERT_EQ(list.as_array().size(), 3u);
  EXPECT_EQ(list.at(0).at("subdomain"), "alpha");
  EXPECT_EQ(list.at(1).at("subdomain"), "Alpha");
  EXPECT_EQ(list.at(2).at("subdomain"), "beta");
  for (const char* key : {"name", "description", "subdomain", "id", "zoneId", "created", "modified",
                          "active", "organizations", "loginURL"}) {
    EXPECT_TRUE(list.at(0).as_object().contains(key)) << key;
  }
  EXPECT_EQ(list.at(0).at("loginURL").as_string(), kAlpha);
}

TEST_F(ZoneServiceTest, RefusesTokensItCannotTrust) {
  std::int64_t now = nowSeconds();
  std::string issuer = "https://" + Sandbox::loginHost(false);
  // The 60 seconds must outlast the whole table, since the tokens are minted before the first
  // request is sent.
  json::value good = {{"user_name", "ada@acme.example"}, {"iss", issuer}, {"exp", now + 60}};
  // Works on a copy, so that each case differs from the good claims in one claim only.
  auto with = [&](const char* key, json::value value) {
    json::value claims = good;
    claims.as_object()[key] = std::move(value);
    return claims;
  };
  // A well-formed key that is not the sandbox's: its token has good claims and fails on the
  // signature alone.
  PKey stranger = generateRsaKey(2048);
  struct Case {
    const char* name;
    std::string token;
    bool e2e;
    long status;
  };
  // The issuer case adds just a trailing slash, which shows that the comparison is exact. The e2e
  // case uses the same claims as the first one; only the host, and with it the expected issuer,
  // changes.
  const Case cases[] = {
      {"minted like the login service", minted(good), false, 200},
      {"PS256 with a long salt",
       [&] {
         // Calls mint directly because minted has no parameter for the salt length. The mint error
         // is not looked at here, so a failure would show up in the status check.
         MintRequest r;
         r.alg = "PS256";
         r.claims = good;
         r.pssSaltLength = -2;
         return sandbox().mint(r).token;
       }(),
       false, 200},
      {"no token", "", false, 401},
      {"expired", minted(with("exp", now - 1)), false, 401},
      {"other issuer", minted(with("iss", json::value(issuer + "/"))), false, 401},
      {"production token at the e2e host", minted(good), true, 401},
      {"HS256", minted(good, "HS256"), false, 401},
      {"none", minted(good, "none"), false, 401},
      {"other key", minted(good, "RS256", privateKeyPem(stranger.get())), false, 401},
  };
  for (const Case& c : cases) {
    Reply reply = zones(c.token, c.e2e);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
}

TEST_F(ZoneServiceTest, HandsOutTheUseradminSecretOfManagedZonesOnly) {
  std::string token = adaToken();
  struct Case {
    std::string zone;
    std::string client;
    std::string token;
    long status;
  };
  // The rows follow the order of the checks: a bad token gives 401 whatever the zone, an unmanaged
  // or unknown zone gives 403, and only within a managed zone does a wrong client give 404.
  const Case cases[] = {
      {kAlphaId, "useradmin", token, 200},       {kGammaId, "useradmin", token, 403},
      {"no-such-zone", "useradmin", token, 403}, {kAlphaId, "other", token, 404},
      {kAlphaId, "useradmin", "garbage", 401},
  };
  for (const Case& c : cases) {
    Reply reply = call({"GET",
                        "https://" + Sandbox::zoneServiceHost(false) + "/v1/orlan/zones/" + c.zone +
                            "/credentials?clientID=" + c.client,
                        {bearer(c.token)}});
    EXPECT_EQ(reply.status, c.status) << c.zone << " " << c.client;
    if (c.status == 200) {
      // Compares the whole body, so an additional field would fail the test too.
      EXPECT_EQ(reply.json(), json::value({{"clientId", "useradmin"},
                                           {"clientSecret", "alpha-useradmin-secret"}}));
    }
  }
}

}  // namespace
}  // namespace kestrel::sandbox::testing
