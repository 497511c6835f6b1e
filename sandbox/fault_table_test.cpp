/*
 * Checks what a fault does to an answer and which requests it picks. One test asks a FaultTable
 * directly; the others add a fault to the running sandbox, fetch the same page of users through
 * the client and compare status, body, headers or elapsed time. The listing's path is "/Users"
 * with a separate query, so the path selectors here name just the path.
 */
#include "fault_table.h"

#include <chrono>

#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

// SetUp fetches the token before a test adds its fault, so list() can send the same authorized
// request each time and a changed answer comes from the fault.
class FaultTest : public SandboxTest {
 protected:
  Reply list(bool gzip = false) {
    Call c{"GET", kAlpha + "/Users?startIndex=1&count=100", {bearer(token_)}};
    c.acceptGzip = gzip;
    return call(c);
  }
  void SetUp() override {
    SandboxTest::SetUp();
    token_ = zoneToken(kAlpha, "alpha-useradmin-secret");
  }
  std::string token_;
};

TEST_F(FaultTest, SwitchesChangeTheAnswer) {
  // Taken before the first fault is added; the "=" rows and the truncated row are measured against
  // it.
  std::string normal = list().body;
  struct Case {
    const char* name;
    Fault fault;
    CURLcode code;
    long status;
    std::string body;  // "=" : the normal body
  };
  // Aims each row's fault at the listing on one host, then lets `set` fill in the switch under
  // test.
  auto make = [](auto set) {
    Fault f;
    f.host = "alpha.uaa.tarvex.example";
    f.path = "/Users";
    set(f);
    return f;
  };
  const Case cases[] = {
      {"status and body", make([](Fault& f) {
         f.status = 503;
         f.body = "busy";
       }),
       CURLE_OK, 503, "busy"},
      {"body only", make([](Fault& f) { f.body = "{}"; }), CURLE_OK, 200, "{}"},
      {"gzip", make([](Fault& f) { f.gzip = true; }), CURLE_OK, 200, "="},
      {"drop before headers", make([](Fault& f) { f.drop = Fault::Drop::kBeforeHeaders; }),
       CURLE_GOT_NOTHING, 0, ""},
      {"drop after headers", make([](Fault& f) { f.drop = Fault::Drop::kAfterHeaders; }),
       CURLE_PARTIAL_FILE, 200, ""},
      {"truncated body", make([](Fault& f) { f.truncateBody = true; }), CURLE_PARTIAL_FILE, 200,
       normal.substr(0, normal.size() / 2)},
      {"redirect", make([](Fault& f) { f.redirectTo = "http://alpha.uaa.tarvex.example/Users"; }),
       CURLE_OK, 302, ""},
      {"trickle", make([](Fault& f) {
         f.trickleEvery = std::chrono::milliseconds(1);
         f.body = "one byte at a time";
       }),
       CURLE_OK, 200, "one byte at a time"},
      {"this query", make([](Fault& f) {
         // Equals the query list() sends, so the fault strikes; the next row names another page
         // and must leave the answer alone.
         f.query = "startIndex=1&count=100";
         f.status = 500;
         f.body = "";
       }),
       CURLE_OK, 500, ""},
      {"another query", make([](Fault& f) {
         f.query = "startIndex=101&count=100";
         f.status = 500;
       }),
       CURLE_OK, 200, "="},
  };
  for (const Case& c : cases) {
    int id = sandbox().addFault(c.fault);
    // Gzip is accepted in every row, so the client decodes the gzip row's body and it can equal
    // the normal one.
    Reply reply = list(true);
    EXPECT_EQ(reply.code, c.code) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.body == "=" ? normal : c.body) << c.name;
    // Without this the fault could still match in later rows, where the earliest due one wins over
    // the row's own.
    sandbox().removeFault(id);
  }
}

TEST(FaultTableTest, ABodySelectorPicksOneRequestAmongAlike) {
  // Only the request whose body holds the bytes is counted and faulted.
  FaultTable table;
  Fault fault;
  fault.method = "POST";
  fault.path = "/Users";
  // "bot4@" and "bot400@" differ from this before the "@", so neither of those bodies contains the
  // selector.
  fault.bodyContains = "\"bot40@acme.example\"";
  fault.status = 500;
  table.add(fault);
  const std::string host = "alpha.uaa.tarvex.example";
  const auto body = [](const std::string& name) { return R"({"userName":")" + name + "\"}"; };
  EXPECT_FALSE(table.forRequest(host, "POST", "/Users", "", body("bot4@acme.example")));
  EXPECT_FALSE(table.forRequest(host, "POST", "/Users", "", body("bot400@acme.example")));
  // The method rules this request out before it is counted, so the fault is still unused for the
  // POST that follows.
  EXPECT_FALSE(table.forRequest(host, "GET", "/Users", "", body("bot40@acme.example")));
  const auto chosen = table.forRequest(host, "POST", "/Users", "", body("bot40@acme.example"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->status, 500);
  // times = 1: used up.
  EXPECT_FALSE(table.forRequest(host, "POST", "/Users", "", body("bot40@acme.example")));
}

TEST_F(FaultTest, AFaultMayDeleteAUserBeforeTheAnswer) {
  // Only the exact name, only on the request the fault is due for.
  Fault fault;
  fault.path = "/Users";
  // Lets the first listing pass untouched, which supplies the names to compare with; the deletion
  // comes with the second.
  fault.after = 1;
  fault.removesUser = "Deploy-Bot@Acme.example";
  sandbox().addFault(fault);
  const auto names = [](const Reply& reply) {
    std::vector<std::string> out;
    const json::value page = reply.json();
    for (const auto& u : page.at("resources").as_array()) out.push_back(textOf(u, "userName"));
    return out;
  };
  const std::vector<std::string> all = names(list());
  ASSERT_EQ(all.size(), 6u);
  const Reply after = list();
  std::vector<std::string> rest = all;
  // The removed user is the second of the six, and the other five must keep their order.
  rest.erase(rest.begin() + 1);
  EXPECT_EQ(names(after), rest);
  EXPECT_EQ(after.json().at("totalResults"), 5);

  Fault caseOnly = fault;
  // The copy carries after = 1, which would let the next listing pass and prove nothing about the
  // name.
  caseOnly.after = 0;
  caseOnly.removesUser = "build-bot@ACME.example";
  sandbox().addFault(caseOnly);
  EXPECT_EQ(names(list()), rest);
}

TEST_F(FaultTest, GzipAnswersAreEncoded) {
  Fault fault;
  fault.path = "/Users";
  fault.gzip = true;
  sandbox().addFault(fault);
  // Gzip is not accepted here, so the client hands over the encoded bytes as they came and the two
  // that begin a gzip member can be seen.
  Reply raw = list(false);
  EXPECT_EQ(raw.headers.at("content-encoding"), "gzip");
  EXPECT_EQ(raw.body.substr(0, 2), "\x1f\x8b");
}

TEST_F(FaultTest, RedirectNamesItsTarget) {
  Fault fault;
  fault.path = "/Users";
  fault.redirectTo = "https://beta.uaa.tarvex.example/Users";
  // Differs from the 302 that the redirect row above gets without setting a status.
  fault.redirectStatus = 307;
  sandbox().addFault(fault);
  Reply reply = list();
  EXPECT_EQ(reply.status, 307);
  EXPECT_EQ(reply.headers.at("location"), "https://beta.uaa.tarvex.example/Users");
}

TEST_F(FaultTest, HeadersAreSetOnTheAnswer) {
  Fault fault;
  fault.path = "/Users";
  fault.status = 401;
  fault.headers = {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}};
  sandbox().addFault(fault);
  Reply reply = list();
  EXPECT_EQ(reply.status, 401);
  // The reply's header names are looked up in lower case, whatever case the fault wrote them in.
  EXPECT_EQ(reply.headers.at("www-authenticate"), "Bearer error=\"invalid_token\"");
}

TEST_F(FaultTest, CountsMatchingRequestsPerFault) {
  Fault fault;
  // Lower case on purpose of matching: methods are compared without regard to case, so this still
  // selects the GET.
  fault.method = "get";
  fault.path = "/Users*";
  fault.after = 1;
  fault.times = 2;
  fault.status = 500;
  sandbox().addFault(fault);
  std::vector<long> statuses;
  for (int i = 0; i < 5; ++i) statuses.push_back(list().status);
  // Request 1 is let through by after = 1, requests 2 and 3 use up times = 2, and 4 and 5 are
  // normal again.
  EXPECT_EQ(statuses, (std::vector<long>{200, 500, 500, 200, 200}));
}

TEST_F(FaultTest, DelayHoldsTheAnswer) {
  Fault fault;
  fault.path = "/Users";
  fault.delay = std::chrono::milliseconds(300);
  sandbox().addFault(fault);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(list().status, 200);
  // Just a lower bound is checked, so a slow machine cannot make the test fail.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
}

TEST_F(FaultTest, TrickleSpreadsTheBody) {
  Fault fault;
  fault.path = "/Users";
  fault.body = "0123456789";
  fault.trickleEvery = std::chrono::milliseconds(30);
  sandbox().addFault(fault);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(list().body, "0123456789");
  // Ten bytes sent one at a time, with 30 ms for each, take at least 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
}

TEST_F(FaultTest, TrickleInBursts) {
  Fault fault;
  fault.path = "/Users";
  fault.body = "0123456789";
  fault.trickleEvery = std::chrono::milliseconds(100);
  fault.trickleBytes = 4;
  sandbox().addFault(fault);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(list().body, "0123456789");
  // Three pieces: 4, 4 and 2 bytes.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace kestrel::sandbox::testing
