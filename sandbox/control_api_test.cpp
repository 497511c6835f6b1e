/*
 * Tests the limit on JSON nesting, first on the checking function alone and then over HTTP, and
 * the life of per-host settings through the control routes. The HTTP tests send their requests
 * straight to the proxy's own URL and compare the answers with what the sandbox object in the same
 * process reports.
 */
#include "control_api.h"

#include "sandbox_json.h"
#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

class ControlApiTest : public SandboxTest {
 protected:
  // Turns viaProxy off because the control routes are served by the proxy port itself, so the
  // request is addressed to it and not sent through it.
  static Reply control(const std::string& path, const std::string& body) {
    Call c{"POST",
           sandbox().proxyUrl() + "/_sandbox/" + path,
           {"Content-Type: application/json"},
           body};
    c.viaProxy = false;
    return call(c);
  }
};

// Arrays nested `depth` deep around `inner`.
std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Objects and arrays count alike: an object around 511 arrays is 512 deep and passes, around 512
// it is 513 and fails. In the case with two backslashes the string ends right after them, so the
// 600 brackets that follow are structure. Empty text passes, as requests without a body need.
TEST(JsonNestingTest, CountsTheBracketsOfTheStructureOnly) {
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {nested(512), true},
      {nested(513), false},
      {"{\"a\":" + nested(511) + "}", true},
      {"{\"a\":" + nested(512) + "}", false},
      {nested(100000), false},
      {std::string(100000, '{'), false},
      // Brackets in strings, escaped quotes included, are text.
      {"[\"" + std::string(100000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(100000, '{') + "\"]", true},
      {"[\"\\\\\"" + std::string(600, '[') + "1" + std::string(600, ']') + "]", false},
      // Closing brackets first do not make room for more.
      {std::string(600, ']') + nested(513), false},
      {"", true},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, since some cases are 100000 brackets long.
    EXPECT_EQ(nestingWithinBound(c.text), c.within) << c.text.substr(0, 40);
  }
}

TEST_F(ControlApiTest, ABodyNestedTooDeepIsRefusedAndTheSandboxLivesOn) {
  const std::string deepClaims = "{\"a\":" + nested(100000) + "}";
  // The accepted mint body sits exactly on the limit: the outer object, the claims object and 510
  // arrays make 512.
  struct Case {
    std::string path;
    std::string body;
    long status;
  } cases[] = {
      {"mint", R"({"alg":"HS256","claims":)" + deepClaims + "}", 400},
      {"mint", R"({"alg":"HS256","claims":{"a":)" + nested(510) + "}}", 200},
      {"faults", "{\"host\":" + nested(100000) + "}", 400},
      {"next-password-token", "{\"token\":" + nested(100000) + "}", 400},
      {"reset", "{\"zones\":" + nested(100000) + "}", 400},
  };
  for (const auto& c : cases) {
    const Reply reply = control(c.path, c.body);
    EXPECT_EQ(reply.code, CURLE_OK) << c.path;
    EXPECT_EQ(reply.status, c.status) << c.path << ": " << reply.body.substr(0, 200);
    if (c.status == 400) {
      EXPECT_EQ(reply.json(), json::value({{"error", "JSON nested deeper than 512"}}));
    }
  }
  // Shows that the sandbox still answers after the deep bodies.
  Call health{"GET", sandbox().proxyUrl() + "/_sandbox/health"};
  health.viaProxy = false;
  EXPECT_EQ(call(health).json(), json::value({{"ok", true}}));
}

TEST_F(ControlApiTest, HostSettingsAreSetListedAndCleared) {
  const auto list = [] {
    Call c{"GET", sandbox().proxyUrl() + "/_sandbox/hosts"};
    c.viaProxy = false;
    return call(c).json();
  };
  EXPECT_EQ(control("hosts", R"({"host":"Alpha.UAA.tarvex.example","idleTimeoutMs":1000,)"
                             R"("protocols":"h2"})")
                .status,
            200);
  EXPECT_EQ(control("hosts", R"({"host":"beta.uaa.tarvex.example","idleTimeoutMs":5})").status,
            200);
  // The host posted in mixed case is listed in lower case, and protocols left out of a post are
  // listed as null.
  EXPECT_EQ(list(), parseJson(R"({"alpha.uaa.tarvex.example":{"idleTimeoutMs":1000,)"
                              R"("protocols":"h2"},"beta.uaa.tarvex.example":)"
                              R"({"idleTimeoutMs":5,"protocols":null}})")
                        .value_or(nullptr));
  const auto settings = sandbox().hostSettings();
  EXPECT_EQ(settings.at("alpha.uaa.tarvex.example").protocols, HostSettings::Protocols::kHttp2Only);
  EXPECT_EQ(settings.at("alpha.uaa.tarvex.example").idleTimeout, std::chrono::milliseconds(1000));

  // In turn: no host, a negative timeout, an unknown protocol name, a protocol that is not text,
  // and a body that is no object.
  for (const char* bad :
       {R"({"idleTimeoutMs":5})", R"({"host":"a","idleTimeoutMs":-1})",
        R"({"host":"a","protocols":"h3"})", R"({"host":"a","protocols":2})", "[]"}) {
    EXPECT_EQ(control("hosts", bad).status, 400) << bad;
  }
  Call clear{"DELETE", sandbox().proxyUrl() + "/_sandbox/hosts"};
  clear.viaProxy = false;
  EXPECT_EQ(call(clear).status, 200);
  // An empty object means that no host has settings of its own any more.
  EXPECT_EQ(list(), json::object());
}

}  // namespace
}  // namespace kestrel::sandbox::testing
