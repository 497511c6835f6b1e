/*
 * Runs the login client against a FakeTransport that is given its answer first and records the
 * requests it receives. The tests go from the outside in: first getPasswordToken and the
 * Authorization value, then, in the exchange namespace, makeRequest and makeTokenRequest alone.
 * The table tests build a new transport for each case, so no scripted answer or recorded request
 * carries over to the next one.
 */
#include "cmd/login_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "build_settings.h"
#include "fake_transport.h"
#include "platform/http/message.h"
#include "platform/text/base64url.h"

namespace kestrel::cmd {
namespace {

using testing::FakeTransport;

// LoginClient holds a reference to this error, so it lives at namespace scope, where it outlasts
// the temporary clients built in the calls below.
const platform::Error kInvalid("Invalid Credentials");

TEST(GetPasswordTokenTest, RequestCarriesCredentialsEscapedAndInOrder) {
  FakeTransport transport;
  transport.reply(200, R"({"access_token":"the-token"})");
  // The arguments are full of characters that mean something in a URL or a form, such as "+", "&",
  // "=", "%", "#" and the space, so a missed escape would change the request.
  auto token = getPasswordToken({transport, kInvalid}, "ada+x@acme.example", "p&w=d 1%", "12 #&3",
                                "login.tarvex.example");
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, "the-token");

  ASSERT_EQ(transport.requests.size(), 1u);
  const auto& request = transport.requests[0];
  EXPECT_EQ(request.method, "POST");
  // In "12 #&3" the space becomes "+", "#" becomes "%23" and "&" becomes "%26".
  EXPECT_EQ(request.url, "https://login.tarvex.example/oauth/token?mfa_token=12+%23%263");
  // The fields come out in key order, password before username, although the code lists username
  // first.
  EXPECT_EQ(request.body,
            "grant_type=password&password=p%26w%3Dd+1%25&username=ada%2Bx%40acme.example");
  const auto& headers = request.headers;
  EXPECT_EQ(platform::http::findHeader(headers, "Content-Type"),
            "application/x-www-form-urlencoded");
  EXPECT_EQ(platform::http::findHeader(headers, "User-Agent"),
            std::string("kestrel_cli/") + settings::kVersionText);
  // This shows only that the value is sent; its content is checked in
  // LoginClientAuthorizationTest.
  EXPECT_EQ(platform::http::findHeader(headers, "Authorization"), loginClientAuthorization());
  // The count catches a header added beyond the three looked up above.
  EXPECT_EQ(headers.size(), 3u);
}

TEST(GetPasswordTokenTest, EmptyMfaCodeEndsTheUrl) {
  FakeTransport transport;
  (void)getPasswordToken({transport, kInvalid}, "u", "p", "", "login.e2e.tarvex.example");
  // The parameter stays in the URL with an empty value. No answer is scripted and the result is
  // dropped, because only the recorded request matters here.
  EXPECT_EQ(transport.requests.at(0).url,
            "https://login.e2e.tarvex.example/oauth/token?mfa_token=");
}

// The token is compared only when error is empty.
struct OutcomeCase {
  int status;
  std::string body;
  std::string token;
  std::string error;  // empty: none
};

TEST(GetPasswordTokenTest, Outcomes) {
  // An answer of "{}" is a success with an empty token, so callers can't take the lack of an error
  // as proof of a token. The last case shows a decoder error reaching the caller word for word.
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
  // rfind with position 0 can match only at the very start, which makes it a prefix test.
  ASSERT_EQ(value.rfind("Basic ", 0), 0u);
  // Six is the length of "Basic " with its space.
  const std::string encoded = value.substr(6);
  EXPECT_EQ(encoded.find_first_of("+/"), std::string::npos);
  EXPECT_EQ(encoded.size() % 4, 0u);  // padded
  // The strict decoder is given the text without its padding. If there is no "=", find gives npos
  // and substr keeps the whole string.
  std::string unpadded = encoded.substr(0, encoded.find('='));
  auto decoded = platform::text::decodeBase64UrlStrict(unpadded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, std::string(settings::kLoginClientID) + ":" + settings::kLoginClientSecret);
}

// The exchange with the token endpoint.
namespace exchange {

// The code is empty, so masking leaves this URL alone and the expected messages can contain it as
// it is.
const std::string kUrl = "https://login.tarvex.example/oauth/token?mfa_token=";

struct StatusCase {
  int status;
  std::string body;
  std::string error;  // empty: none
};

TEST(MakeRequestTest, ErrorsByStatus) {
  // A 200 answer that isn't JSON is no error at this level, as only makeTokenRequest decodes it. A
  // 401 description comes back with its control characters intact, while the body quoted for other
  // statuses has them escaped. The last three cases sit at the limit: 4096 bytes are shown whole,
  // 4097 are cut, and 4094 plus the three-byte "€" make 4097, where a cut at 4096 would split the
  // character, so only the 4094 remain.
  const StatusCase cases[] = {
      {200, R"({"access_token":"t"})", ""},
      {200, "not json at all", ""},
      {401, R"({"error":"invalid_grant","error_description":"Bad credentials"})",
       "Bad credentials"},
      {401, R"({"ERROR_DESCRIPTION":"folded key"})", "folded key"},
      {401, R"({"error":"invalid_grant"})", "Invalid Credentials"},
      {401, R"({"error_description":""})", "Invalid Credentials"},
      {401, R"({"error_description":5})", "Invalid Credentials"},
      {401, "", "Invalid Credentials"},
      {401, "<html>", "Invalid Credentials"},
      {403, "forbidden",
       "url: https://login.tarvex.example/oauth/token?mfa_token=, Status: 403 and Response: "
       "forbidden"},
      {500, "", "url: " + kUrl + ", Status: 500 and Response: "},
      {302, "moved", "url: " + kUrl + ", Status: 302 and Response: moved"},
      {401, R"({"error_description":"no\u001b[2J\r\nroot\u202e"})", "no\x1b[2J\r\nroot\u202e"},
      {500, "a\x1b]0;t\x07\r\n\xff\xc2\x9b\xe2\x80\xae\tz",
       "url: " + kUrl + R"(, Status: 500 and Response: a\x1b]0;t\a\r\n\xff\u009b\u202e)" + "\tz"},
      {500, std::string(4096, 'x'),
       "url: " + kUrl + ", Status: 500 and Response: " + std::string(4096, 'x')},
      {500, std::string(4097, 'x'),
       "url: " + kUrl + ", Status: 500 and Response: " + std::string(4096, 'x') +
           "… (cut at 4096 bytes)"},
      {500, std::string(4094, 'x') + "€",
       "url: " + kUrl + ", Status: 500 and Response: " + std::string(4094, 'x') +
           "… (cut at 4096 bytes)"},
  };
  for (const StatusCase& c : cases) {
    FakeTransport transport;
    transport.reply(c.status, c.body);
    const LoginReply reply = makeRequest({transport, kInvalid}, kUrl, {}, {});
    // The body is returned whole and unescaped even when the message shows a cut or escaped form
    // of it.
    EXPECT_EQ(reply.body, c.body) << c.status << " " << c.body;
    if (c.error.empty()) {
      EXPECT_TRUE(reply.error.ok()) << c.status << " " << c.body;
    } else {
      ASSERT_FALSE(reply.error.ok()) << c.status << " " << c.body;
      EXPECT_EQ(reply.error.error().text(), c.error);
    }
  }
}

TEST(MakeRequestTest, FailedExchangeOrBodyGivesTheClientError) {
  // The three cut bodies differ in status yet must give the same error as a failed exchange, which
  // pins down that the body error is looked at before the status.
  const std::pair<std::string, std::function<void(FakeTransport&)>> cases[] = {
      {"exchange fails", [](FakeTransport& t) { t.fail("connection refused"); }},
      {"body cut on 200",
       [](FakeTransport& t) { t.replyCut(200, R"({"access_token":"t"})", "connection refused"); }},
      {"body cut on 401",
       [](FakeTransport& t) { t.replyCut(401, R"({"error_descr)", "connection refused"); }},
      {"body cut on 500", [](FakeTransport& t) { t.replyCut(500, "", "connection refused"); }},
  };
  for (const auto& [name, script] : cases) {
    FakeTransport transport;
    script(transport);
    const LoginReply reply = makeRequest({transport, kInvalid}, kUrl, {}, {});
    ASSERT_FALSE(reply.error.ok()) << name;
    EXPECT_EQ(reply.error.error().text(), "Post \"" + kUrl + "\": connection refused") << name;
    // What arrived before the break is dropped, so a caller can't mistake a fragment for an
    // answer.
    EXPECT_EQ(reply.body, "") << name;
  }
}

TEST(MakeRequestTest, ErrorsNeverShowTheMfaCode) {
  const std::string url = "https://login.tarvex.example/oauth/token?mfa_token=246810";
  const std::string shown = "https://login.tarvex.example/oauth/token?mfa_token=xxxxx";
  // One case for each way the URL gets into a message: the status text makeRequest composes, the
  // client's error for a failed exchange, and its error for a body that broke off.
  const std::pair<std::function<void(FakeTransport&)>, std::string> cases[] = {
      {[](FakeTransport& t) { t.reply(500, "boom"); },
       "url: " + shown + ", Status: 500 and Response: boom"},
      {[](FakeTransport& t) { t.fail("connection refused"); },
       "Post \"" + shown + "\": connection refused"},
      {[](FakeTransport& t) { t.replyCut(200, "{", "unexpected EOF"); },
       "Post \"" + shown + "\": unexpected EOF"},
  };
  for (const auto& [script, want] : cases) {
    FakeTransport transport;
    script(transport);
    const LoginReply reply = makeRequest({transport, kInvalid}, url, {}, {});
    ASSERT_FALSE(reply.error.ok()) << want;
    EXPECT_EQ(reply.error.error().text(), want);
    // The service itself still gets the code.
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].url, url);
  }
}

TEST(MakeRequestTest, SendsFormAndCanonicalHeaders) {
  FakeTransport transport;
  // The odd letter case, the fields out of order and the key with two values each leave a mark on
  // the request checked below.
  makeRequest({transport, kInvalid}, kUrl, {{"content-type", "a/b"}, {"USER-agent", "u"}},
              {{"z", {"1"}}, {"a", {"x y", "&"}}});
  ASSERT_EQ(transport.requests.size(), 1u);
  const auto& request = transport.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, kUrl);
  // Keys are sorted, while the two values of "a" keep the order they were given in.
  EXPECT_EQ(request.body, "a=x+y&a=%26&z=1");
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.name + ": " + header.value);
  // User-Agent comes first because the map sorts the names as they were passed in, where "U" is
  // below "c" in byte order; the canonical form is applied afterwards and doesn't sort them again.
  EXPECT_EQ(names, (std::vector<std::string>{"User-Agent: u", "Content-Type: a/b"}));
  // No deadline is handed to the transport, so a time limit has to come from elsewhere.
  EXPECT_FALSE(transport.deadlines[0].has_value());
}

// An empty errorPrefix means decoding must succeed, and only then is accessToken compared.
struct TokenCase {
  std::string body;
  std::string accessToken;
  std::string errorPrefix;  // empty: decoded
};

TEST(MakeTokenRequestTest, DecodesTheTokenResponse) {
  // Absent and null fields, and a body of "null", decode to empty values, and unknown keys are
  // ignored. The exact key wins over one that differs in case. For expires_in even 1e3 is refused,
  // though its value is whole, so the check is on how the number is written.
  const TokenCase cases[] = {
      {R"({"access_token":"t","token_type":"bearer","expires_in":43199,"scope":"a b"})", "t", ""},
      {"{}", "", ""},
      {"null", "", ""},
      {R"({"Access_Token":"folded","access_token":"exact"})", "exact", ""},
      {R"({"access_token":null,"expires_in":null})", "", ""},
      {R"({"access_token":"t","unknown":[1,2]})", "t", ""},
      {R"({"access_token":"t","expires_in":1.5})", "", "json: "},
      {R"({"access_token":"t","expires_in":1e3})", "", "json: "},
      {R"({"access_token":"t","expires_in":"60"})", "", "json: "},
      {R"({"access_token":"t","scope":["a"]})", "", "json: "},
      {R"({"access_token":5})", "", "json: "},
      {"[]", "", "json: "},
      {"<html>", "", "json: "},
  };
  for (const TokenCase& c : cases) {
    FakeTransport transport;
    transport.reply(200, c.body);
    auto response = makeTokenRequest({transport, kInvalid}, kUrl, {}, {});
    if (c.errorPrefix.empty()) {
      // The streamed text is evaluated only if the assertion fails, so error() isn't called on a
      // successful result.
      ASSERT_TRUE(response.ok()) << c.body << ": " << response.error().text();
      EXPECT_EQ(response->Token.AccessToken, c.accessToken) << c.body;
    } else {
      ASSERT_FALSE(response.ok()) << c.body;
      // Only the start of the text is fixed here, which leaves the decoder's further wording free
      // to change.
      EXPECT_EQ(response.error().text().rfind(c.errorPrefix, 0), 0u) << response.error().text();
    }
  }
}

TEST(MakeTokenRequestTest, RefusalIsPassedOn) {
  FakeTransport transport;
  // This body is a valid JSON object without a token, so if it were decoded despite the 401, the
  // caller would see an empty token in place of the refusal.
  transport.reply(401, R"({"error_description":"Invalid multi-factor authentication code"})");
  auto response = makeTokenRequest({transport, kInvalid}, kUrl, {}, {});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().text(), "Invalid multi-factor authentication code");
}

}  // namespace exchange
}  // namespace
}  // namespace kestrel::cmd
