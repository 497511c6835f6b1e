/*
 * Runs issuer pairs through the comparison with a recording logger and checks both the verdict and
 * what was logged. The first rows have subdomain mode off, where only identical text matches; the
 * others have it on, where host names decide once the texts differ.
 */
#include "token_verification/issuer_match.h"

#include <gtest/gtest.h>

#include "fake_context_logger.h"

namespace kestrel::token_verification {
namespace {

// One pair of issuers with the mode and the outcome wanted.
struct Case {
  std::string expected;
  std::string token;
  bool subdomain;
  bool matches;
  std::string logged;  // the one error-level line, or empty for none
};

// In subdomain mode a changed scheme, user, port or path does not prevent a match, but exactly one
// extra label is needed: the expected host with only another path fails, as its own first label is
// dropped.
TEST(DoesIssuerMatchTest, ExactAndSubdomainModes) {
  const std::string login = "https://login.tarvex.example";
  const Case cases[] = {
      {login, login, false, true, ""},
      {login, login + "/", false, false, ""},
      {login, "https://LOGIN.tarvex.example", false, false, ""},
      {login, "", false, false, ""},
      {login, "https://eu.login.tarvex.example", false, false, ""},
      // Subdomain mode: one more label in front of the expected host.
      {login, login, true, true, ""},
      {login, "https://eu.login.tarvex.example", true, true, ""},
      {login, "http://user@eu.login.tarvex.example:8443/x?y=1", true, true, ""},
      {login, "https://[eu.login.tarvex.example]:443", true, true, ""},
      {"https://login.tarvex.example:9443/base", "https://eu.login.tarvex.example", true, true, ""},
      {login, "https://a.eu.login.tarvex.example", true, false, ""},
      {login, login + "/other", true, false, ""},
      {login, "https://login.tarvex.example.evil", true, false, ""},
      {"https://example", "https://localhost", true, false, ""},
      {"https://", "https://x", true, true, ""},
      {"https://lo gin", login, true, false, "Could not parse the issuer URL https://lo gin"},
      {login, "https://eu.login.tarvex.example:x", true, false,
       "Could not parse the issuer URL in the token https://eu.login.tarvex.example:x"},
  };
  for (const Case& c : cases) {
    // A fresh logger for each row keeps earlier messages out of the count.
    testing::FakeContextLogger log;
    EXPECT_EQ(doesIssuerMatch(log, c.expected, c.token, c.subdomain), c.matches)
        << c.expected << " vs " << c.token;
    if (c.logged.empty()) {
      EXPECT_TRUE(log.entries().empty()) << c.token;
    } else {
      // Stops before indexing if the line is absent, and also fails if a second one was logged.
      ASSERT_EQ(log.entries().size(), 1u) << c.token;
      EXPECT_EQ(log.entries()[0].level, log::Level::kError);
      EXPECT_EQ(log.entries()[0].message, c.logged);
    }
  }
}

}  // namespace
}  // namespace kestrel::token_verification
