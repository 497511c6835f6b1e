/*
 * Mints signed tokens from a table of claim sets and runs each through ParseJWT with a clock that
 * stands still. A case that verifies must yield the expected user name and scopes and leave the
 * log empty. A case that fails must give the expected error text and leave exactly one info entry.
 * The key and the clock are made once and shared by the cases, while the logger is new for each.
 */
#include "token_verification/parse_jwt.h"

#include <gtest/gtest.h>

#include "fake_context_logger.h"
#include "test_keys.h"

namespace kestrel::token_verification {
namespace {

using platform::clock::ManualClock;
using platform::clock::TimePoint;

// The table's time claims are set against this second: an "exp" of 1675416031 is one second ahead
// and passes, while 1675416030 equals the clock and already counts as expired. An "iat" equal to
// the clock passes. Changing this value means changing those claims too.
constexpr std::int64_t kNow = 1675416030;
const std::string kIssuer = "https://login.tarvex.example";

// Signs `claims` with the shared RSA key. `alg` goes both to the signing and, unescaped, into the
// header text, so it must be a plain name such as "PS512".
std::string token(const std::string& claims, const std::string& alg = "RS256") {
  return testing::mintToken(testing::sharedRsaKey(), alg, R"({"alg":")" + alg + R"("})", claims);
}

// One token and its outcome. `error` picks the branch: when it is empty, `identity` is compared
// and the log must be empty; otherwise `identity` is not looked at and the logged fields are.
struct Case {
  std::string name;
  std::string token;
  bool subdomain;
  std::string error;  // empty: verified
  TokenIdentity identity;
  std::string logged;       // the message of the one info entry
  std::string loggedError;  // its "error" field, or empty for none
};

TEST(ParseJWTTest, ClaimsIssuerAndFailures) {
  // Has no braces, so that a case can put further claims after it: "{" + ok + "}" is a token with
  // an issuer and nothing else.
  const std::string ok = R"("iss":"https://login.tarvex.example")";
  const Case cases[] = {
      {"valid",
       token("{" + ok + R"(,"user_name":"ada","scope":["zones.read",5]})"),
       false,
       "",
       {"ada", {"zones.read", "5"}},
       "",
       ""},
      {"PS512",
       token("{" + ok + R"(,"user_name":"ada","scope":[]})", "PS512"),
       false,
       "",
       {"ada", {}},
       "",
       ""},
      {"no user name", token("{" + ok + R"(,"scope":["a"]})"), false, "", {"", {"a"}}, "", ""},
      {"user name not text",
       token("{" + ok + R"(,"user_name":7,"scope":[]})"),
       false,
       "",
       {"", {}},
       "",
       ""},
      {"current time claims",
       token("{" + ok + R"(,"scope":[],"exp":1675416031,"iat":1675416030})"),
       false,
       "",
       {"", {}},
       "",
       ""},
      {"expired",
       token("{" + ok + R"(,"scope":[],"exp":1675416030})"),
       false,
       "Token is expired",
       {},
       "Failed to parse the JWT token",
       "Token is expired"},
      {"two segments",
       "a.b",
       false,
       "token contains an invalid number of segments",
       {},
       "Failed to parse the JWT token",
       "token contains an invalid number of segments"},
      {"trailing slash",
       token(R"({"iss":"https://login.tarvex.example/","scope":[]})"),
       false,
       "issuer [https://login.tarvex.example/] of the JWT does not match "
       "[https://login.tarvex.example]",
       {},
       "issuer [https://login.tarvex.example/] of the JWT does not match "
       "[https://login.tarvex.example]",
       ""},
      {"no issuer",
       token(R"({"scope":[]})"),
       false,
       "issuer [] of the JWT does not match [https://login.tarvex.example]",
       {},
       "issuer [] of the JWT does not match [https://login.tarvex.example]",
       ""},
      {"subdomain off",
       token(R"({"iss":"https://eu.login.tarvex.example","scope":[]})"),
       false,
       "issuer [https://eu.login.tarvex.example] of the JWT does not match "
       "[https://login.tarvex.example]",
       {},
       "issuer [https://eu.login.tarvex.example] of the JWT does not match "
       "[https://login.tarvex.example]",
       ""},
      {"subdomain on",
       token(R"({"iss":"https://eu.login.tarvex.example","scope":["x"]})"),
       true,
       "",
       {"", {"x"}},
       "",
       ""},
      {"no scope",
       token("{" + ok + "}"),
       false,
       "scope claim of the JWT is not a list",
       {},
       "scope claim of the JWT is not a list",
       ""},
      {"scope as text",
       token("{" + ok + R"(,"scope":"a b"})"),
       false,
       "scope claim of the JWT is not a list",
       {},
       "scope claim of the JWT is not a list",
       ""},
  };

  // The result holds a pointer to the verifier, hence the two dereferences in the ParseJWT call.
  auto key = platform::jwt::readRsaPublicKeyPem(testing::publicKeyPem(testing::sharedRsaKey()));
  ASSERT_TRUE(key.ok());
  const ManualClock clock{TimePoint{std::chrono::seconds(kNow)}};
  for (const Case& c : cases) {
    // New for each case, so the count of entries below is that of a single call.
    testing::FakeContextLogger log;
    auto parsed = ParseJWT(log, c.token, kIssuer, **key, c.subdomain, clock);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().text();
      EXPECT_EQ(parsed->userName, c.identity.userName) << c.name;
      EXPECT_EQ(parsed->scopes, c.identity.scopes) << c.name;
      EXPECT_TRUE(log.entries().empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error().text(), c.error) << c.name;
    // Must stop the test on a mismatch, since the next line reads the first entry.
    ASSERT_EQ(log.entries().size(), 1u) << c.name;
    const auto& entry = log.entries()[0];
    EXPECT_EQ(entry.level, log::Level::kInfo) << c.name;
    EXPECT_EQ(entry.message, c.logged) << c.name;
    // An issuer or scope refusal says everything in its message and carries no fields; a parsing
    // failure has a general message and an "error" field.
    if (c.loggedError.empty()) {
      EXPECT_TRUE(entry.fields.empty()) << c.name;
    } else {
      ASSERT_EQ(entry.fields.count("error"), 1u) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrel::token_verification
