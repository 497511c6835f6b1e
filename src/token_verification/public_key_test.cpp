/*
 * Drives GetPublicKey through a fake transport and a real cache, and checks what is sent, what is
 * returned and what is kept. Each test scripts the transport's reply first, then makes the call,
 * then looks at the recorded requests or at the cache. Since a cached text is used without any
 * request, the number of recorded requests tells whether an answer came from the cache. For the
 * same reason, cases that share an issuer need a new cache once one of them has stored a text.
 */
#include "token_verification/public_key.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_transport.h"
#include "platform/json/value.h"
#include "test_keys.h"

namespace kestrel::token_verification {
namespace {

using testing::FakeTransport;

const std::string kIssuer = "https://login.tarvex.example";

// A key response as JSON. GetPublicKey reads only "value"; the other two members are there to be
// ignored.
std::string keyBody(const std::string& pem) {
  return platform::json::write({{"kid", "k1"}, {"alg", "RS256"}, {"value", pem}});
}

// One answer of the endpoint and the error text it leads to.
struct Case {
  std::string name;
  int status;
  std::string body;
  std::string error;  // empty: a key
};

// The framework builds a new fixture for each test, so no cached text or recorded request passes
// from one test to the next.
class GetPublicKeyTest : public ::testing::Test {
 protected:
  std::unique_ptr<caches::QuibCache> cache = caches::NewQuibCache("publicKey");
  FakeTransport transport;
};

TEST_F(GetPublicKeyTest, AnswersOfTheKeyEndpoint) {
  const std::string rsa = testing::publicKeyPem(testing::sharedRsaKey());
  const auto ec = testing::generateEcKey();
  const auto cert = testing::selfSignedCertificate(testing::sharedRsaKey(), "login.example");
  // Shared by the case whose "value" is text but not PEM. That error comes from reading the key,
  // after the JSON was accepted.
  const std::string invalidKey = "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key";
  const Case cases[] = {
      {"public key", 200, keyBody(rsa), ""},
      {"certificate", 200, keyBody(testing::certificatePem(cert.get())), ""},
      {"status is not looked at", 500, keyBody(rsa), ""},
      {"other members ignored", 200,
       platform::json::write({{"Value", 1}, {"value", rsa}, {"n", boost::json::array()}}), ""},
      {"empty object", 500, "{}", "unable to decode token key JSON"},
      {"null", 200, "null", "unable to decode token key JSON"},
      {"key in another case", 200, R"({"VALUE":"x"})", "unable to decode token key JSON"},
      {"value not text", 200, R"({"value":5})", "unable to decode token key JSON"},
      {"value null", 200, R"({"value":null})", "unable to decode token key JSON"},
      {"not PEM", 200, R"({"value":"abc"})", invalidKey},
      {"not RSA", 200, keyBody(testing::publicKeyPem(ec.get())),
       "key is not a valid RSA public key"},
  };
  for (const Case& c : cases) {
    // All cases use one issuer, so without a new cache the first case's key would answer the later
    // ones and their replies would never be fetched.
    cache = caches::NewQuibCache("publicKey");
    // Leaves only this case's request to be counted at the end of the loop.
    transport.requests.clear();
    transport.reply(c.status, c.body);
    auto key = GetPublicKey(kIssuer, transport, *cache);
    if (c.error.empty()) {
      EXPECT_TRUE(key.ok()) << c.name << ": " << key.error().text();
    } else {
      ASSERT_FALSE(key.ok()) << c.name;
      EXPECT_EQ(key.error().text(), c.error) << c.name;
    }
    ASSERT_EQ(transport.requests.size(), 1u) << c.name;
  }
}

// "[1]" and a bare text are valid JSON and fail on their kind; the others fail in the parser, "{}
// {}" because something follows the first value. One cache serves them all, since a decoding
// failure returns before anything is stored.
TEST_F(GetPublicKeyTest, BodiesThatAreNotAnObjectFailToDecode) {
  for (const std::string body : {"<html>oops</html>", "", "[1]", R"("text")", "{} {}"}) {
    transport.reply(200, body);
    auto key = GetPublicKey(kIssuer, transport, *cache);
    ASSERT_FALSE(key.ok()) << body;
    const std::string& text = key.error().text();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("failed to decode response: json: ", 0), 0u) << text;
    // The decoder's own error stays reachable behind the prefix.
    ASSERT_NE(key.error().cause(), nullptr) << body;
    EXPECT_EQ(text, "failed to decode response: " + key.error().cause()->text());
  }
}

TEST_F(GetPublicKeyTest, SendsOneBareGetWithinTheTimeLimit) {
  transport.reply(200, keyBody(testing::publicKeyPem(testing::sharedRsaKey())));
  // Taken before the call, so the time measured up to the deadline is at least the full 60 seconds
  // of the limit. The upper bound of 61 leaves one second for the work done before the deadline is
  // set.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(GetPublicKey(kIssuer, transport, *cache).ok());

  ASSERT_EQ(transport.requests.size(), 1u);
  const auto& request = transport.requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://login.tarvex.example/token_key");
  EXPECT_TRUE(request.headers.empty());
  EXPECT_TRUE(request.body.empty());
  ASSERT_TRUE(transport.deadlines[0].has_value());
  const auto allowed = *transport.deadlines[0] - before;
  EXPECT_GT(allowed, std::chrono::seconds(59));
  EXPECT_LE(allowed, std::chrono::seconds(61));
}

TEST_F(GetPublicKeyTest, SecondLookupUsesTheCachedText) {
  transport.reply(200, keyBody(testing::publicKeyPem(testing::sharedRsaKey())));
  ASSERT_TRUE(GetPublicKey(kIssuer, transport, *cache).ok());
  ASSERT_TRUE(GetPublicKey(kIssuer, transport, *cache).ok());
  // The second call succeeded without a request of its own.
  EXPECT_EQ(transport.requests.size(), 1u);
  // What is kept is the PEM text taken out of "value", not the JSON body and not a parsed key.
  EXPECT_EQ(cache->CacheLookUp(kIssuer).first, testing::publicKeyPem(testing::sharedRsaKey()));
}

// The text is stored before it is read as a key, so a bad one stays in use until its entry
// expires: the second call gives the same error with no second request.
TEST_F(GetPublicKeyTest, TextThatIsNoKeyIsCachedAndFailsAgain) {
  transport.reply(200, R"({"value":"abc"})");
  ASSERT_FALSE(GetPublicKey(kIssuer, transport, *cache).ok());
  auto again = GetPublicKey(kIssuer, transport, *cache);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "invalid key: Key must be a PEM encoded PKCS1 or PKCS8 key");
  EXPECT_EQ(transport.requests.size(), 1u);
}

TEST_F(GetPublicKeyTest, FailedExchangeOrBodyFailsAndNothingIsCached) {
  const std::string key = keyBody(testing::publicKeyPem(testing::sharedRsaKey()));
  // The transport's errors name the method and the URL. A failed exchange shows this text as it
  // is, while a body failure has "failed to decode response: " before it.
  const std::string failed = R"(Get "https://login.tarvex.example/token_key": )";
  const std::pair<std::function<void(FakeTransport&)>, std::string> cases[] = {
      {[](FakeTransport& t) { t.fail("connection refused"); }, failed + "connection refused"},
      {[&](FakeTransport& t) { t.replyCut(200, key.substr(0, 20), "connection reset"); },
       "failed to decode response: " + failed + "connection reset"},
      // Even a whole key: the time limit covers the reading of the body.
      {[&](FakeTransport& t) { t.replyCut(200, key, "Operation timed out"); },
       "failed to decode response: " + failed + "Operation timed out"},
  };
  for (const auto& [script, error] : cases) {
    // A new transport per case holds just the one scripted outcome. The cache is shared, which
    // works only as long as no case stores anything.
    FakeTransport fresh;
    script(fresh);
    auto got = GetPublicKey(kIssuer, fresh, *cache);
    ASSERT_FALSE(got.ok()) << error;
    EXPECT_EQ(got.error().text(), error);
    // `second` tells whether an entry was found. An entry here would hide the next case's failure
    // behind a cached key.
    EXPECT_FALSE(cache->CacheLookUp(kIssuer).second) << error;
  }
}

TEST_F(GetPublicKeyTest, EntriesLiveOneDay) {
  auto clock = std::make_shared<platform::clock::ManualClock>(
      platform::clock::TimePoint{std::chrono::hours(1000)});
  // The cache reads its time from the manual clock, so the test can pass a day without waiting.
  cache = caches::NewQuibCache("publicKey", {clock, nullptr});
  const std::string body = keyBody(testing::publicKeyPem(testing::sharedRsaKey()));
  transport.reply(200, body);
  transport.reply(200, body);
  ASSERT_TRUE(GetPublicKey(kIssuer, transport, *cache).ok());
  // 1439 minutes is one short of the 1440 an entry lives, so the lookup still finds it. Two more
  // make 1441, past the end, and the key is fetched again.
  clock->advance(std::chrono::minutes(1439));
  ASSERT_TRUE(GetPublicKey(kIssuer, transport, *cache).ok());
  EXPECT_EQ(transport.requests.size(), 1u);
  clock->advance(std::chrono::minutes(2));
  ASSERT_TRUE(GetPublicKey(kIssuer, transport, *cache).ok());
  EXPECT_EQ(transport.requests.size(), 2u);
}

}  // namespace
}  // namespace kestrel::token_verification
