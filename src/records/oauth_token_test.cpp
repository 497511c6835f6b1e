/*
 * Decodes token answers from a table of accepted and refused bodies, then looks at the remaining
 * members of one complete answer.
 */
#include "records/oauth_token.h"

#include <gtest/gtest.h>

namespace kestrel::records {
namespace {

// A wrong type fails the whole decode, even in a member the tool does not use: "expires_in" as
// 43199.5 or as a quoted number loses the access token too.
TEST(OAuthTokenTest, MembersAndTypes) {
  struct Case {
    std::string body;
    bool ok;
    std::string accessToken;
  };
  const std::vector<Case> cases = {
      {R"({"access_token":"t","token_type":"bearer","expires_in":43199,"scope":"scim.read","jti":"j"})",
       true, "t"},
      {R"({"Access_Token":"t"})", true, "t"},
      {"{}", true, ""},
      {"null", true, ""},
      {R"({"access_token":"t","expires_in":43199.5})", false, ""},
      {R"({"access_token":"t","expires_in":"43199"})", false, ""},
      {R"({"access_token":7})", false, ""},
  };
  for (const auto& c : cases) {
    const auto token = platform::json::decode<OAuthToken>(c.body);
    ASSERT_EQ(token.ok(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(token->AccessToken, c.accessToken) << c.body;
    }
  }
  // Relies on row 0 being the complete answer.
  const auto full = platform::json::decode<OAuthToken>(cases[0].body);
  EXPECT_EQ(full->TokenType, "bearer");
  EXPECT_EQ(full->ExpiresIn, 43199);
  EXPECT_EQ(full->Scope, "scim.read");
  EXPECT_EQ(full->JTI, "j");
}

}  // namespace
}  // namespace kestrel::records
