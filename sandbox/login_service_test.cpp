#include "login_service.h"

#include <openssl/pem.h>

#include "jwt.h"
#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

class LoginServiceTest : public SandboxTest {};

// Claims of a token, read without checking it.
json::value claimsOf(std::string_view token) {
  std::size_t first = token.find('.');
  std::size_t second = token.find('.', first + 1);
  std::string part(token.substr(first + 1, second - first - 1));
  for (char& c : part) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (part.size() % 4) part += '=';
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : part) {
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return parseJson(out).value_or(nullptr);
}

TEST_F(LoginServiceTest, PasswordGrantIssuesAnRs256TokenForTheHostReached) {
  for (bool e2e : {false, true}) {
    std::string host = Sandbox::loginHost(e2e);
    Reply reply =
        passwordGrant("grant_type=password&password=grace-password&username=grace%40globex.example",
                      "246810", host);
    ASSERT_EQ(reply.status, 200) << reply.body;
    json::value body = reply.json();
    EXPECT_EQ(body.at("token_type"), "bearer");
    EXPECT_EQ(body.at("expires_in"), 600);
    json::value claims = claimsOf(body.at("access_token").as_string());
    EXPECT_EQ(claims.at("iss").as_string(), "https://" + host);
    EXPECT_EQ(claims.at("user_name"), "grace@globex.example");
    EXPECT_EQ(claims.at("exp").as_int64() - claims.at("iat").as_int64(), 600);
    EXPECT_EQ(claims.at("scope"), json::value({"openid", "machine_users.@globex@example.admin",
                                               "machine_users.@robots@partner@example.admin"}));
  }
}

TEST_F(LoginServiceTest, RefusesLikeARealServer) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string form;
    std::string mfa;
    long status;
    const char* description;
  };
  const std::string form = "application/x-www-form-urlencoded";
  const std::vector<std::string> good = {basicCredentials(), "Content-Type: " + form};
  const std::string grace =
      "grant_type=password&password=grace-password&username=grace%40globex.example";
  const Case cases[] = {
      {"wrong password", good, "grant_type=password&password=nope&username=ada%40acme.example", "",
       401, "Bad credentials"},
      {"unknown user", good, "grant_type=password&password=x&username=who%40acme.example", "", 401,
       "Bad credentials"},
      {"no client credentials", {"Content-Type: " + form}, grace, "246810", 401, "Bad credentials"},
      {"wrong client secret",
       {"Authorization: Basic a2VzdHJlbC1jbGk6d3Jvbmc=", "Content-Type: " + form},
       grace,
       "246810",
       401,
       "Bad credentials"},
      {"MFA code missing", good, grace, "", 401, "A multi-factor authentication code is required"},
      {"MFA code wrong", good, grace, "111111", 401, "Invalid multi-factor authentication code"},
      {"JSON body",
       {basicCredentials(), "Content-Type: application/json"},
       "{}",
       "",
       400,
       "Content-Type must be application/x-www-form-urlencoded"},
      {"no grant type", good, "username=x&password=y", "", 400, "Missing grant type"},
      {"other grant type", good, "grant_type=client_credentials", "", 400,
       "Unsupported grant type: client_credentials"},
  };
  for (const Case& c : cases) {
    Reply reply =
        call({"POST", "https://" + Sandbox::loginHost(false) + "/oauth/token?mfa_token=" + c.mfa,
              c.headers, c.form});
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.text("error_description"), c.description) << c.name;
  }
}

TEST_F(LoginServiceTest, UserNameMatchesWithoutLetterCaseAndFormEscapesAreDecoded) {
  Reply reply =
      passwordGrant("grant_type=password&password=ada-password&username=ADA%40Acme.Example");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(claimsOf(reply.text("access_token")).at("user_name"), "ada@acme.example");
}

TEST_F(LoginServiceTest, TokenKeyPublishesTheKeyThatVerifiesIssuedTokens) {
  Reply reply = call({"GET", "https://" + Sandbox::loginHost(false) + "/token_key"});
  ASSERT_EQ(reply.status, 200);
  json::value key = reply.json();
  EXPECT_EQ(key.at("alg"), "RS256");
  std::string pem(key.at("value").as_string());
  EXPECT_EQ(pem, sandbox().publicKeyPem());
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PKey publicKey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(publicKey);
  EXPECT_EQ(checkSignature(adaToken(), publicKey.get()).error, "");
}

TEST_F(LoginServiceTest, NextPasswordGrantAnswersWithAHandedToken) {
  sandbox().setNextPasswordToken("not.a.jwt");
  Reply first = passwordGrant("grant_type=password&password=wrong&username=anyone");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.json().at("access_token"), "not.a.jwt");
  Reply second = passwordGrant("grant_type=password&password=wrong&username=anyone");
  EXPECT_EQ(second.status, 401);
}

}  // namespace
}  // namespace kestrel::sandbox::testing
