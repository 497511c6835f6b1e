// The domain policy of a run over real services: the token the run signed
// in with against the token cache file, which may say otherwise by now.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cmd/domain_policy.h"
#include "platform/json/value.h"
#include "sign_in_test_rig.h"

namespace kestrel::cmd {
namespace {

const std::string kAllowedLine =
    "Email domain for the machine user must match or be a subdomain of your zone admin email "
    "domain, or explicitly enabled by Support. Allowed root domains: ";

// HOME with a token cache file, and a login service whose key signs the
// tokens.
class RunPolicyTest : public ::testing::Test {
 protected:
  static std::string tokenOf(const std::string& userName) {
    const std::string claims = platform::json::write({{"iss", "https://" + testing::kLoginHost},
                                                      {"user_name", userName},
                                                      {"scope", {"zones.read"}},
                                                      {"exp", testing::kNow + 3600}});
    return testing::mintToken(testing::sharedRsaKey(), "RS256", R"({"alg":"RS256"})", claims);
  }

  void SetUp() override {
    state_.loginHost = testing::kLoginHost;
    // The run signed in as ada; another run has since left grace's token in
    // the file.
    state_.userToken = tokenOf("ada@acme.example");
    std::filesystem::create_directories(t_.home + "/.tarvex-cli");
    std::ofstream(t_.cacheFile()) << tokenOf("grace@globex.example");
  }

  testing::SignInServices t_;
  RunState state_;
};

TEST_F(RunPolicyTest, ChecksTheRunsAdministratorNotTheFile) {
  const DomainPolicy policy = domainPolicyOf(t_.services, state_);
  EXPECT_TRUE(validateEmail(policy, "bot@acme.example"));
  EXPECT_FALSE(validateEmail(policy, "bot@globex.example"));
  // No line about the cache file: it was not read.
  EXPECT_EQ(t_.console.outText(), kAllowedLine + "[acme.example]\n");
  ASSERT_EQ(t_.transport->requests.size(), 1u);
  EXPECT_EQ(t_.transport->requests[0].url, "https://" + testing::kLoginHost + "/token_key");
}

TEST_F(RunPolicyTest, SaveThatFailedChangesNothing) {
  std::filesystem::remove_all(t_.home + "/.tarvex-cli");
  const DomainPolicy policy = domainPolicyOf(t_.services, state_);
  EXPECT_TRUE(validateEmail(policy, "bot@acme.example"));
  EXPECT_EQ(t_.console.outText(), "");
}

TEST_F(RunPolicyTest, TheRunsTokenIsVerifiedOnce) {
  // Without the key every verification would try to fetch it and say so.
  t_.keyFailure = "connection refused";
  const DomainPolicy policy = domainPolicyOf(t_.services, state_);
  const DomainPolicy copy = policy;
  EXPECT_FALSE(validateEmail(policy, "bot@acme.example"));
  EXPECT_FALSE(validateEmail(copy, "bot@acme.example"));
  const std::string out = t_.console.outText();
  EXPECT_EQ(out.find("Could not get public key from SSO endpoint\n"), 0u) << out;
  EXPECT_EQ(out.rfind("Could not get public key from SSO endpoint\n"), 0u) << out;
  EXPECT_EQ(t_.transport->requests.size(), 1u);
}

}  // namespace
}  // namespace kestrel::cmd
