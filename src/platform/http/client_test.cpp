/*
 * Drives Client::send over a FakeTransport, without a network. A case scripts the transport's
 * answers, makes one call, and then checks the result together with the requests or deadlines the
 * transport recorded. The number of recorded requests matters as much as the result, as it tells a
 * call refused before sending from one that failed later. Each case has its own transport, so that
 * no scripted answer or recorded request carries over to the next.
 */
#include "platform/http/client.h"

#include <gtest/gtest.h>

#include "fake_transport.h"

namespace kestrel::platform::http {
namespace {

using testing::FakeTransport;

struct RefusalCase {
  Request request;
  // Compared whole, so it also fixes how the method is written: GET becomes Get.
  std::string error;
};

TEST(ClientTest, RefusesBeforeSending) {
  const RefusalCase cases[] = {
      {{"GET", "http://login.example/token_key", {}, ""},
       R"(Get "http://login.example/token_key": unsupported protocol scheme "http": only https is allowed)"},
      {{"POST", "file:///etc/passwd", {}, ""},
       R"(Post "file:///etc/passwd": unsupported protocol scheme "file": only https is allowed)"},
      {{"GET", "login.example/x", {}, ""},
       R"(Get "login.example/x": unsupported protocol scheme "": only https is allowed)"},
      {{"DELETE", "https:///Users/1", {}, ""},
       R"(Delete "https:///Users/1": no host in request URL)"},
      {{"PUT", "https://h:x/", {}, ""}, R"(Put "https://h:x/": invalid port ":x" after host)"},
      {{"GET", "https://h/a b", {}, ""}, R"(Get "https://h/a b": invalid space in URL)"},
      {{"GET", "https://h/", {{"Authorization", "Bearer a\r\nX-Injected: 1"}}, ""},
       R"(Get "https://h/": invalid header value for "Authorization")"},
      {{"POST", "https://h/", {{"Authorization", "Bearer a\n"}}, ""},
       R"(Post "https://h/": invalid header value for "Authorization")"},
      {{"GET", "https://h/", {{"X", std::string("a\0b", 3)}}, ""},
       R"(Get "https://h/": invalid header value for "X")"},
      {{"GET", "https://h/", {{"X", "a\x7f"}}, ""},
       R"(Get "https://h/": invalid header value for "X")"},
      {{"GET", "https://h/", {{"Bad Name", "v"}}, ""},
       R"(Get "https://h/": invalid header name "Bad Name")"},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    auto response = Client(transport).send(c.request);
    ASSERT_FALSE(response.ok()) << c.request.url;
    EXPECT_EQ(response.error().text(), c.error);
    // send() returns on a failed check before it evaluates the exchange() call that it passes to
    // follow(), so nothing may be recorded.
    EXPECT_TRUE(transport.requests.empty()) << c.request.url;
  }
}

TEST(ClientTest, FailedExchangeNamesMethodAndUrl) {
  FakeTransport transport;
  // The transport gives only the cause; follow() puts the method and URL before it through
  // callError().
  transport.fail("Could not connect to server");
  auto response = Client(transport).send({"GET", "https://login.example/token_key", {}, ""});
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().text(),
            R"(Get "https://login.example/token_key": Could not connect to server)");
}

struct RedirectCase {
  std::string name;
  std::string method;
  int status;
  std::string location;
  // This and the fields below describe the second request, the one follow() builds from the
  // redirect.
  std::string nextMethod;
  std::string nextUrl;
  bool nextHasBody;
  // Holds for Cookie as well: both are credential headers and are kept or dropped together.
  bool nextHasAuthorization;
};

TEST(ClientTest, FollowsRedirects) {
  // effectivePort() takes no port, :443 and :0443 all as 443, so those targets keep body and
  // credentials, while :8443 on the same host loses the credentials. The URL itself is sent as the
  // server wrote it. The POST to a subdomain is allowed because a 302 clears the body before the
  // origin is compared; with a 307 it would be refused.
  const RedirectCase cases[] = {
      {"POST 301", "POST", 301, "/b", "GET", "https://h.example/b", false, true},
      {"POST 302", "POST", 302, "/b", "GET", "https://h.example/b", false, true},
      {"POST 303", "POST", 303, "/b", "GET", "https://h.example/b", false, true},
      {"DELETE 307", "DELETE", 307, "/b", "DELETE", "https://h.example/b", true, true},
      {"POST 307", "POST", 307, "/b", "POST", "https://h.example/b", true, true},
      {"PUT 308", "PUT", 308, "b?x=1", "PUT", "https://h.example/a/b?x=1", true, true},
      {"other port, same host", "GET", 302, "https://h.example:8443/c", "GET",
       "https://h.example:8443/c", false, false},
      {"the default port written out", "POST", 307, "https://h.example:443/c", "POST",
       "https://h.example:443/c", true, true},
      {"the default port with a leading zero", "POST", 308, "https://h.example:0443/c", "POST",
       "https://h.example:0443/c", true, true},
      {"host in other case", "GET", 302, "https://H.EXAMPLE/c", "GET", "https://H.EXAMPLE/c", false,
       true},
      {"other host", "GET", 302, "https://evil.example/c", "GET", "https://evil.example/c", false,
       false},
      {"subdomain without a body", "POST", 302, "https://sub.h.example/c", "GET",
       "https://sub.h.example/c", false, false},
      {"scheme-relative", "GET", 301, "//other.example/d", "GET", "https://other.example/d", false,
       false},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    transport.reply(c.status, "moved", {{"Location", c.location}});
    transport.reply(200, "done");
    // A GET goes without a body here: a redirect does not clear a GET's body, so the cases with
    // another host or port would be refused instead of followed.
    Request request{
        c.method,
        "https://h.example/a/x",
        {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"Content-Type", "text/plain"}},
        c.method == "GET" ? "" : "body"};
    auto response = Client(transport).send(request);
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error().text();
    EXPECT_EQ(response->body, "done") << c.name;
    ASSERT_EQ(transport.requests.size(), 2u) << c.name;
    // requests[0] is the original request, requests[1] the one sent to the redirect's target.
    const Request& next = transport.requests[1];
    EXPECT_EQ(next.method, c.nextMethod) << c.name;
    EXPECT_EQ(next.url, c.nextUrl) << c.name;
    EXPECT_EQ(!next.body.empty(), c.nextHasBody) << c.name;
    EXPECT_EQ(findHeader(next.headers, "Authorization").has_value(), c.nextHasAuthorization)
        << c.name;
    EXPECT_EQ(findHeader(next.headers, "Cookie").has_value(), c.nextHasAuthorization) << c.name;
    // Only credential headers are filtered, so Content-Type goes to another host too, and stays
    // even when a POST has become a GET without a body.
    EXPECT_EQ(findHeader(next.headers, "Content-Type"), "text/plain") << c.name;
  }
}

// A change that the server answers with a redirect to a GET was not made: the
// GET's answer must never stand in for the change's.
TEST(ClientTest, RefusesToTurnAChangeIntoAGet) {
  const struct {
    std::string method;
    int status;
    std::string error;
  } cases[] = {
      {"DELETE", 301, R"(Delete "https://h.example/a/x": redirect of DELETE to a GET refused)"},
      {"DELETE", 302, R"(Delete "https://h.example/a/x": redirect of DELETE to a GET refused)"},
      {"DELETE", 303, R"(Delete "https://h.example/a/x": redirect of DELETE to a GET refused)"},
      {"PUT", 301, R"(Put "https://h.example/a/x": redirect of PUT to a GET refused)"},
      {"PUT", 302, R"(Put "https://h.example/a/x": redirect of PUT to a GET refused)"},
      {"PUT", 303, R"(Put "https://h.example/a/x": redirect of PUT to a GET refused)"},
      {"PATCH", 301, R"(Patch "https://h.example/a/x": redirect of PATCH to a GET refused)"},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    transport.reply(c.status, "moved", {{"Location", "/a/x"}});
    // Must stay unused: if the redirect were followed, this 200 would look like the success of the
    // DELETE or PUT.
    transport.reply(200, "the resource, unchanged");
    // DELETE is sent without a body and the others with one, as the refusal depends on the method
    // alone.
    auto response = Client(transport).send(
        {c.method, "https://h.example/a/x", {}, c.method == "DELETE" ? "" : "body"});
    ASSERT_FALSE(response.ok()) << c.method << " " << c.status;
    EXPECT_EQ(response.error().text(), c.error);
    EXPECT_EQ(transport.requests.size(), 1u) << c.method << " " << c.status;
  }
}

TEST(ClientTest, RedirectLimitsAndRefusals) {
  struct Case {
    std::string name;
    std::function<void(FakeTransport&)> script;
    // The requests that reached the transport, the first one included.
    std::size_t requests;
    std::string error;  // empty: the last answer is returned
  };
  // follow() counts the requests made. Nine redirects lead to a tenth request, whose answer is
  // returned. If the tenth answer is a redirect as well, the count has reached kMaxRequests and
  // the call fails without an eleventh request.
  const Case cases[] = {
      {"ten requests",
       [](FakeTransport& t) {
         // i runs from 1 to 9, which gives nine redirects, /r1 to /r9.
         for (int i = 1; i < 10; ++i) t.reply(302, "", {{"Location", "/r" + std::to_string(i)}});
       },
       10, ""},
      {"eleventh refused",
       [](FakeTransport& t) {
         // Redirects without end. The header name is in lower case, so findHeader() has to match
         // it regardless of case, or the first answer would be returned as final.
         t.fallback = [](const Request&) { return Response{302, {{"location", "/again"}}, ""}; };
       },
       10, R"(Get "https://h.example/again": stopped after 10 redirects)"},
      {"to http",
       [](FakeTransport& t) {
         // The error names the target and not the first URL, because follow() sets request.url
         // before it checks the scheme.
         t.reply(301, "", {{"Location", "http://h.example/plain"}});
       },
       1,
       R"(Get "http://h.example/plain": unsupported protocol scheme "http": only https is allowed)"},
      {"to file",
       [](FakeTransport& t) {
         t.reply(302, "", {{"Location", "file:///etc/passwd"}});
       },
       1, R"(Get "file:///etc/passwd": unsupported protocol scheme "file": only https is allowed)"},
      {"redirect without Location", [](FakeTransport& t) { t.reply(302, "no where"); }, 1, ""},
      {"304 is no redirect",
       [](FakeTransport& t) {
         // isRedirect() does not list 304, so the answer is returned in spite of its Location.
         t.reply(304, "", {{"Location", "/x"}});
       },
       1, ""},
      {"failure after a redirect",
       [](FakeTransport& t) {
         // From here on the call is named by the new URL, so the failure of the second exchange is
         // reported for o.example.
         t.reply(302, "", {{"Location", "https://o.example/k"}});
         t.fail("connection reset");
       },
       2, R"(Get "https://o.example/k": connection reset)"},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    c.script(transport);
    auto response = Client(transport).send({"GET", "https://h.example/start", {}, ""});
    EXPECT_EQ(transport.requests.size(), c.requests) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(response.ok()) << c.name << ": " << response.error().text();
    } else {
      ASSERT_FALSE(response.ok()) << c.name;
      EXPECT_EQ(response.error().text(), c.error) << c.name;
    }
  }
}

TEST(ClientTest, ABodyIsNeverRedirectedToAnotherHostOrPort) {
  // A password grant's credentials or a client secret would go along; a
  // service on another port of the same host is another service.
  const struct {
    std::string method;
    int status;
    std::string location;
  } cases[] = {
      {"POST", 307, "https://evil.example/token"},
      {"POST", 308, "https://sub.h.example/token"},
      {"PUT", 307, "//other.example/x"},
      {"POST", 307, "https://h.example:8443/oauth/token"},
      {"POST", 308, "https://H.EXAMPLE:444/oauth/token"},
      {"PUT", 307, "//h.example:80/x"},
  };
  // Each target differs from the first URL in host or port. H.EXAMPLE:444 fails on the port alone,
  // since hosts are compared without regard to case, and //h.example:80 takes https from the first
  // URL but not its port.
  for (const auto& c : cases) {
    FakeTransport transport;
    transport.reply(c.status, "", {{"Location", c.location}});
    auto response =
        Client(transport).send({c.method, "https://h.example/oauth/token", {}, "secret=s3cret"});
    ASSERT_FALSE(response.ok()) << c.location;
    // The refusal comes before request.url is replaced, so the text names the first URL and not
    // the target.
    EXPECT_EQ(response.error().text(),
              (c.method == "POST" ? "Post" : "Put") +
                  std::string(" \"https://h.example/oauth/token\": redirect with the request's "
                              "body to another host or port refused"))
        << c.location;
    // The error text must not quote the body, which holds the secret.
    EXPECT_EQ(response.error().text().find("s3cret"), std::string::npos);
    EXPECT_EQ(transport.requests.size(), 1u) << c.location;
  }
}

TEST(ClientTest, BodyCutAfterTheHeaders) {
  struct Case {
    std::string name;
    std::function<void(FakeTransport&)> script;
    int status;
    std::string body;
    // Without a value, the answer must carry no bodyError at all.
    std::optional<std::string> bodyError;
  };
  // A body cut short does not fail the call: the status and the part that was read are returned,
  // and bodyError tells what happened. follow() adds the method and URL only to the answer it
  // returns, so a followed redirect's own bodyError is dropped.
  const Case cases[] = {
      {"final answer", [](FakeTransport& t) { t.replyCut(200, "{\"a\"", "connection reset"); }, 200,
       "{\"a\"", R"(Get "https://h.example/start": connection reset)"},
      {"error status", [](FakeTransport& t) { t.replyCut(500, "", "connection reset"); }, 500, "",
       R"(Get "https://h.example/start": connection reset)"},
      {"redirect followed: its body is not used",
       [](FakeTransport& t) {
         t.replyCut(302, "mov", "connection reset", {{"Location", "/next"}});
         t.reply(200, "done");
       },
       200, "done", std::nullopt},
      {"cut after a redirect: named by the target",
       [](FakeTransport& t) {
         // The cut comes in the second answer, so its error names o.example and not the start URL.
         t.reply(302, "", {{"Location", "https://o.example/k"}});
         t.replyCut(200, "par", "connection reset");
       },
       200, "par", R"(Get "https://o.example/k": connection reset)"},
      {"redirect not followed",
       [](FakeTransport& t) { t.replyCut(302, "no wh", "connection reset"); }, 302, "no wh",
       R"(Get "https://h.example/start": connection reset)"},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    c.script(transport);
    auto response = Client(transport).send({"GET", "https://h.example/start", {}, ""});
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.error().text();
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, c.body) << c.name;
    EXPECT_EQ(response->bodyError.has_value(), c.bodyError.has_value()) << c.name;
    // The check above lets the test go on after a mismatch, so both values must be there before
    // they are read.
    if (response->bodyError && c.bodyError) {
      EXPECT_EQ(response->bodyError->text(), *c.bodyError) << c.name;
    }
  }
}

// send() works out the deadline once, before the first exchange, and hands the same value to every
// later one. Were the timeout counted anew for each request, the second deadline would be later
// than the first and a chain of redirects could outlast the 60 seconds.
TEST(ClientTest, TimeoutIsOneDeadlineForTheWholeCall) {
  FakeTransport transport;
  transport.reply(302, "", {{"Location", "/b"}});
  ASSERT_TRUE(
      Client(transport, std::chrono::seconds(60)).send({"GET", "https://h/a", {}, ""}).ok());
  // Only the redirect is scripted, yet two deadlines are expected: one for /a and one for /b.
  ASSERT_EQ(transport.deadlines.size(), 2u);
  ASSERT_TRUE(transport.deadlines[0].has_value());
  EXPECT_EQ(transport.deadlines[0], transport.deadlines[1]);

  // A Client made without a timeout passes no deadline, rather than one of zero length.
  FakeTransport untimed;
  ASSERT_TRUE(Client(untimed).send({"GET", "https://h/a", {}, ""}).ok());
  EXPECT_FALSE(untimed.deadlines[0].has_value());
}

}  // namespace
}  // namespace kestrel::platform::http
