/*
 * Runs parseToken against fake sign-in services and compares its result, its console output and
 * the requests it sent. The first test goes through good and bad tokens and a failing key request;
 * the second checks that a run asks for the key once.
 */
#include "cmd/parse_token.h"

#include <gtest/gtest.h>

#include "sign_in_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::kLoginHost;
using testing::kNow;
using testing::loginToken;

// An empty keyFailure lets the key request succeed; any other text becomes the cause at the end of
// the expected error.
struct Case {
  std::string name;
  std::string token;
  std::string keyFailure;
  std::string error;  // empty: verified
  std::string out;
};

TEST(ParseTokenTest, KeyIssuerAndOutput) {
  const std::string keyLine = "Could not get public key from SSO endpoint\n";
  // The expiry limit is exclusive: a token made with kNow is already expired, one made with kNow +
  // 60 is not.
  const Case cases[] = {
      {"valid", loginToken(kNow + 60), "", "", ""},
      {"expired", loginToken(kNow), "", "Token is expired", ""},
      {"empty", "", "", "token contains an invalid number of segments", ""},
      {"other profile", loginToken(kNow + 60, "https://login.e2e.tarvex.example"), "",
       "issuer [https://login.e2e.tarvex.example] of the JWT does not match "
       "[https://login.tarvex.example]",
       ""},
      {"no key", loginToken(kNow + 60), "connection refused",
       R"(Get "https://login.tarvex.example/token_key": connection refused)", keyLine},
  };
  for (const Case& c : cases) {
    // New services for each case, so no key is left over from the case before and each one sends
    // its own request.
    testing::SignInServices t;
    t.keyFailure = c.keyFailure;
    auto parsed = parseToken(t.services, kLoginHost, c.token);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().text();
      EXPECT_EQ(parsed->userName, "ada");
      EXPECT_EQ(parsed->scopes, std::vector<std::string>{"zones.read"});
    } else {
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.error().text(), c.error) << c.name;
    }
    EXPECT_EQ(t.console.outText(), c.out) << c.name;
    EXPECT_EQ(t.console.errText(), "") << c.name;
    // Holds for the empty token too, since the key is fetched first. The assertion also guards the
    // index on the next line.
    ASSERT_EQ(t.transport->requests.size(), 1u) << c.name;
    EXPECT_EQ(t.transport->requests[0].url, "https://login.tarvex.example/token_key");
  }
}

TEST(ParseTokenTest, SecondCheckInARunSendsNoKeyRequest) {
  // Both calls share these services and so their key cache.
  testing::SignInServices t;
  ASSERT_TRUE(parseToken(t.services, kLoginHost, loginToken(kNow + 60)).ok());
  ASSERT_TRUE(parseToken(t.services, kLoginHost, loginToken(kNow + 60)).ok());
  EXPECT_EQ(t.transport->requests.size(), 1u);
}

}  // namespace
}  // namespace kestrel::cmd
