/*
 * Runs JSON texts through the decoder and sets up structs for the encoder, checking the login
 * service's two kinds of answer without any server. The token answer is tested in both directions,
 * because its embedded part must share one flat object with the refresh token, while the error
 * body is only decoded.
 */
#include "records/login_answers.h"

#include <gtest/gtest.h>

#include "gcc_restrict_warning.h"

namespace kestrel::records {
namespace {

// Keys match in any letter case, unknown keys are skipped, and an absent key or a null body leaves
// the fields empty.
TEST(TarvexSsoResponseTest, TokenMembersAndRefreshTokenStandSideBySide) {
  const struct {
    std::string body;
    bool ok;
    std::string accessToken;
    std::string refreshToken;
  } cases[] = {
      {R"({"access_token":"t","token_type":"bearer","refresh_token":"r","expires_in":43199,)"
       R"("scope":"openid","jti":"j"})",
       true, "t", "r"},
      {R"({"Refresh_Token":"r","ACCESS_TOKEN":"t"})", true, "t", "r"},
      {"{}", true, "", ""},
      {"null", true, "", ""},
      {R"({"access_token":"t","unknown":[1]})", true, "t", ""},
      // Both parts are strict as to types.
      {R"({"access_token":"t","refresh_token":5})", false, "", ""},
      {R"({"access_token":"t","expires_in":1.5})", false, "", ""},
      {R"({"access_token":["t"]})", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto answer = platform::json::decode<tarvexSsoResponse>(c.body);
    ASSERT_EQ(answer.ok(), c.ok) << c.body;
    // A failed decode holds no value, so the fields are read only past this point.
    if (!c.ok) continue;
    EXPECT_EQ(answer->Token.AccessToken, c.accessToken) << c.body;
    EXPECT_EQ(answer->RefreshToken, c.refreshToken) << c.body;
  }
  // Row 0 is the one that fills every member, so it has to stay first.
  const auto full = platform::json::decode<tarvexSsoResponse>(cases[0].body);
  EXPECT_EQ(full->Token.TokenType, "bearer");
  EXPECT_EQ(full->Token.ExpiresIn, 43199);
  EXPECT_EQ(full->Token.Scope, "openid");
  EXPECT_EQ(full->Token.JTI, "j");
}

TEST(TarvexSsoResponseTest, WrittenWithoutEmptyLifetimeScopeAndIdentifier) {
  tarvexSsoResponse answer;
  answer.Token.AccessToken = "t";
  // "token_type" and "refresh_token" carry no omit rule and appear even when empty.
  EXPECT_EQ(platform::json::encode(answer),
            R"({"access_token":"t","token_type":"","refresh_token":""})");
  answer.Token.ExpiresIn = 5;
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
  answer.Token.JTI = "j";
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
  EXPECT_EQ(platform::json::encode(answer),
            R"({"access_token":"t","token_type":"","expires_in":5,"jti":"j","refresh_token":""})");
}

TEST(ErrorResponseTest, DescriptionUnderItsKey) {
  const auto refusal =
      platform::json::decode<errorResponse>(R"({"error":"unauthorized","error_description":"No"})");
  ASSERT_TRUE(refusal.ok());
  EXPECT_EQ(refusal->Error, "unauthorized");
  EXPECT_EQ(refusal->Description, "No");
}

}  // namespace
}  // namespace kestrel::records
