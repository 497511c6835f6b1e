#include "cmd/login_client.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "fake_transport.h"
#include "platform/http/message.h"
#include "platform/text/base64url.h"

namespace kestrel::cmd {
namespace {

using testing::FakeTransport;

const platform::text::Error kInvalid("Invalid Credentials");

TEST(GetPasswordTokenTest, RequestCarriesCredentialsEscapedAndInOrder) {
  FakeTransport transport;
  transport.reply(200, R"({"access_token":"the-token"})");
  auto token = getPasswordToken({transport, kInvalid}, "ada+x@acme.example", "p&w=d 1%", "12 #&3",
                                "login.tarvex.example");
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, "the-token");

  ASSERT_EQ(transport.requests.size(), 1u);
  const auto& request = transport.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://login.tarvex.example/oauth/token?mfa_token=12+%23%263");
  EXPECT_EQ(request.body,
            "grant_type=password&password=p%26w%3Dd+1%25&username=ada%2Bx%40acme.example");
  const auto& headers = request.headers;
  EXPECT_EQ(platform::http::findHeader(headers, "Content-Type"),
            "application/x-www-form-urlencoded");
  EXPECT_EQ(platform::http::findHeader(headers, "User-Agent"),
            std::string("kestrel_cli/") + settings::kVersionText);
  EXPECT_EQ(platform::http::findHeader(headers, "Authorization"), loginClientAuthorization());
  EXPECT_EQ(headers.size(), 3u);
}

TEST(GetPasswordTokenTest, EmptyMfaCodeEndsTheUrl) {
  FakeTransport transport;
  (void)getPasswordToken({transport, kInvalid}, "u", "p", "", "login.e2e.tarvex.example");
  EXPECT_EQ(transport.requests.at(0).url,
            "https://login.e2e.tarvex.example/oauth/token?mfa_token=");
}

struct OutcomeCase {
  int status;
  std::string body;
  std::string token;
  std::string error;  // empty: none
};

TEST(GetPasswordTokenTest, Outcomes) {
  const OutcomeCase cases[] = {
      {200, R"({"access_token":"t","expires_in":43199})", "t", ""},
      {200, "{}", "", ""},
      {401, R"({"error_description":"Bad credentials"})", "", "Bad credentials"},
      {401, "", "", "Invalid Credentials"},
      {200, R"({"expires_in":2.5})", "",
       "json: cannot decode number 2.5 into field \"expires_in\" of type int64"},
  };
  for (const OutcomeCase& c : cases) {
    FakeTransport transport;
    transport.reply(c.status, c.body);
    auto token = getPasswordToken({transport, kInvalid}, "u", "p", "", "login.tarvex.example");
    if (c.error.empty()) {
      ASSERT_TRUE(token.ok()) << c.body;
      EXPECT_EQ(*token, c.token);
    } else {
      ASSERT_FALSE(token.ok()) << c.body;
      EXPECT_EQ(token.error().text(), c.error);
    }
  }
}

TEST(LoginClientAuthorizationTest, UrlSafeBase64OfIdAndSecret) {
  const std::string value = loginClientAuthorization();
  ASSERT_EQ(value.rfind("Basic ", 0), 0u);
  const std::string encoded = value.substr(6);
  EXPECT_EQ(encoded.find_first_of("+/"), std::string::npos);
  EXPECT_EQ(encoded.size() % 4, 0u);  // padded
  std::string unpadded = encoded.substr(0, encoded.find('='));
  auto decoded = platform::text::decodeBase64UrlStrict(unpadded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, std::string(settings::kLoginClientID) + ":" + settings::kLoginClientSecret);
}

}  // namespace
}  // namespace kestrel::cmd
