// Connections opened ahead by the platform transport, against a real TLS
// server on loopback: what a claimed request sends, and what an unclaimed
// or failed connection does to the requests after it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/http/client.h"
#include "platform/http/held_transfer_posix.h"
#include "platform/http/transport.h"
#include "tls_test_server.h"

namespace kestrel::platform::http {
namespace {

using testing::TlsTestServer;

TlsTestServer::Reply echo(const TlsTestServer::Received& r) {
  return {200, {}, r.method + " " + r.target + " " + r.body};
}

std::unique_ptr<Transport> transportFor(const TlsTestServer& server) {
  TransportSettings settings;
  settings.caFile = server.caFile();
  return makeTransport(settings);
}

// Waits for the server to see `count` handshakes: the connection opened
// ahead stands before its request is made. Not a bound on time: the limit
// only keeps a broken run from hanging.
void awaitHandshakes(const TlsTestServer& server, int count) {
  for (int i = 0; i < 20000 && server.handshakes() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(server.handshakes(), count);
}

struct Row {
  const char* name;
  Request expected;  // as openAhead is told, headers as far as known
  Request sent;
};

std::vector<Row> claimedRows(const TlsTestServer& server) {
  const Headers form = {{"Content-Type", "application/x-www-form-urlencoded"},
                        {"Accept", "application/json"}};
  return {
      {"a GET without headers",
       {"GET", server.url("/token_key"), {}, {}},
       {"GET", server.url("/token_key"), {}, {}}},
      {"a GET whose token is known only at its turn",
       {"GET", server.url("/v1/zones"), {{"Authorization", "Bearer "}}, {}},
       {"GET", server.url("/v1/zones"), {{"Authorization", "Bearer t0k3n"}}, {}}},
      {"a POST whose body is known only at its turn",
       {"POST", server.url("/oauth/token"), form, {}},
       {"POST", server.url("/oauth/token"), form, "client_id=useradmin&client_secret=s3cr3t"}},
      {"a POST of a body larger than one write",
       {"POST", server.url("/oauth/token"), form, {}},
       {"POST", server.url("/oauth/token"), form, std::string(300000, 'b')}},
      {"a POST of nothing",
       {"POST", server.url("/oauth/token"), {}, {}},
       {"POST", server.url("/oauth/token"), {}, {}}},
      {"a GET with its own User-Agent",
       {"GET", server.url("/u"), {{"User-Agent", "kestrel_cli/1"}}, {}},
       {"GET", server.url("/u"), {{"User-Agent", "kestrel_cli/1"}}, {}}},
  };
}

// The claimed request goes out on the connection made ahead, byte for byte
// as the same request on a connection of its own: the same headers in the
// same order, the same body, and the same answer back.
TEST(TransportAheadTest, AClaimedRequestIsSentAsWithoutIt) {
  TlsTestServer server(echo);
  for (const Row& row : claimedRows(server)) {
    auto direct = transportFor(server)->exchange(row.sent, std::nullopt);
    ASSERT_TRUE(direct.ok()) << row.name << ": " << direct.error().text();
    const int before = server.handshakes();

    auto transport = transportFor(server);
    transport->openAhead(row.expected, std::nullopt);
    awaitHandshakes(server, before + 1);
    auto claimed = transport->exchange(row.sent, std::nullopt);
    ASSERT_TRUE(claimed.ok()) << row.name << ": " << claimed.error().text();
    EXPECT_EQ(server.handshakes(), before + 1) << row.name << ": no connection but the one ahead";
    EXPECT_EQ(claimed->status, direct->status) << row.name;
    EXPECT_EQ(claimed->body, direct->body) << row.name;

    const auto got = server.received();
    ASSERT_GE(got.size(), 2u);
    const auto& viaDirect = got[got.size() - 2];
    const auto& viaAhead = got.back();
    EXPECT_EQ(viaAhead.method, viaDirect.method) << row.name;
    EXPECT_EQ(viaAhead.target, viaDirect.target) << row.name;
    EXPECT_EQ(viaAhead.body, row.sent.body) << row.name;
    EXPECT_EQ(viaAhead.headers, viaDirect.headers) << row.name;
    EXPECT_EQ(viaAhead.header("Transfer-Encoding"), std::nullopt) << row.name;
  }
}

// A started exchange claims the connection made ahead for it as exchange()
// does; the next one started to the host runs on the loop as usual.
TEST(TransportAheadTest, AStartedRequestClaimsItsConnectionToo) {
  TlsTestServer server(echo);
  auto transport = transportFor(server);
  transport->openAhead({"GET", server.url("/first"), {}, {}}, std::nullopt);
  awaitHandshakes(server, 1);
  auto firstAnswer = transport->start({"GET", server.url("/first"), {}, {}}, std::nullopt)->wait();
  ASSERT_TRUE(firstAnswer.ok()) << firstAnswer.error().text();
  EXPECT_EQ(firstAnswer->body, "GET /first ");
  EXPECT_EQ(server.handshakes(), 1) << "no connection but the one ahead";
  auto secondAnswer =
      transport->start({"GET", server.url("/second"), {}, {}}, std::nullopt)->wait();
  ASSERT_TRUE(secondAnswer.ok()) << secondAnswer.error().text();
  EXPECT_EQ(secondAnswer->body, "GET /second ");
  const auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].target, "/first");
  EXPECT_EQ(got[0].connection, 1);
}

// A connection made ahead carries nothing until its request comes: not when
// the run ends first, not when another request to the host comes first (that
// one goes out as usual, and so does the expected one after it).
TEST(TransportAheadTest, AnUnclaimedConnectionCarriesNothing) {
  TlsTestServer server(echo);
  {
    auto transport = transportFor(server);
    transport->openAhead({"GET", server.url("/never"), {}, {}}, std::nullopt);
    awaitHandshakes(server, 1);
  }
  EXPECT_TRUE(server.received().empty());

  auto transport = transportFor(server);
  transport->openAhead({"GET", server.url("/expected"), {}, {}}, std::nullopt);
  awaitHandshakes(server, 2);
  const Request other{"POST", server.url("/other"), {}, "x"};
  const Request expected{"GET", server.url("/expected"), {}, {}};
  for (const Request& request : {other, expected, other}) {
    auto response = Client(*transport).send(request);
    ASSERT_TRUE(response.ok()) << response.error().text();
    EXPECT_EQ(response->body, request.method + " " + request.url.substr(request.url.rfind('/')) +
                                  " " + request.body);
  }
  const auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].target, "/other");
  EXPECT_EQ(got[1].target, "/expected");
  EXPECT_EQ(got[2].target, "/other");
  EXPECT_EQ(got[1].connection, got[0].connection) << "the dropped one is never used";
}

// A peer may close a connection that carried nothing for long: one held past
// the limit is given up unsent, and its request opens a connection of its own.
TEST(TransportAheadTest, AConnectionHeldPastItsLimitIsGivenUp) {
  TlsTestServer server(echo);
  auto transport = transportFor(server);
  const Request request{"GET", server.url("/late"), {}, {}};
  transport->openAhead(request, std::nullopt);
  awaitHandshakes(server, 1);
  std::this_thread::sleep_for(HeldTransfer::kHoldLimit + std::chrono::milliseconds(500));
  auto response = transport->exchange(request, std::nullopt);
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->body, "GET /late ");
  EXPECT_EQ(server.handshakes(), 2);
  const auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].connection, 2);
}

// A peer may close a connection that brings no request for a while (a
// request-header timeout): one found closed when its request comes is given
// up before the request is written, and the request goes out, once, on a
// connection of its own, as it would have without the connection ahead.
TEST(TransportAheadTest, AConnectionItsPeerClosedIsReplacedNotUsed) {
  TlsTestServer server(echo);
  server.closeIdleAfter(std::chrono::milliseconds(500));
  int closed = 0;
  for (const Row& row : claimedRows(server)) {
    auto transport = transportFor(server);
    const int before = server.handshakes();
    transport->openAhead(row.expected, std::nullopt);
    awaitHandshakes(server, before + 1);
    ++closed;
    for (int i = 0; i < 20000 && server.idleCloses() < closed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server.idleCloses(), closed) << row.name;
    auto response = transport->exchange(row.sent, std::nullopt);
    ASSERT_TRUE(response.ok()) << row.name << ": " << response.error().text();
    EXPECT_EQ(response->body, echo(server.received().back()).body) << row.name;
    EXPECT_EQ(server.handshakes(), before + 2) << row.name;
    const auto got = server.received();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(closed)) << row.name << ": sent once";
    EXPECT_EQ(got.back().body, row.sent.body) << row.name;
    EXPECT_EQ(got.back().connection, server.handshakes()) << row.name;
  }
}

// A connection that stood when its request was written, and that the server
// then closed without a word: the server may have carried the request out
// (a creation, a deletion), so it is not sent again, and the exchange fails
// as on a connection of its own.
TEST(TransportAheadTest, ARequestTheServerMayHaveActedOnIsNotSentAgain) {
  TlsTestServer server([](const TlsTestServer::Received&) {
    TlsTestServer::Reply reply;
    reply.closeWithoutReply = true;
    return reply;
  });
  for (const char* method : {"GET", "POST"}) {
    const Request request{method, server.url("/acted"), {}, {}};
    auto transport = transportFor(server);
    const int before = server.handshakes();
    const std::size_t sent = server.received().size();
    transport->openAhead(request, std::nullopt);
    awaitHandshakes(server, before + 1);
    auto response = transport->exchange(request, std::nullopt);
    ASSERT_FALSE(response.ok()) << method;
    EXPECT_EQ(response.error().text(), "Empty reply from server") << method;
    EXPECT_EQ(server.received().size(), sent + 1) << method << ": sent once";
    EXPECT_EQ(server.handshakes(), before + 1) << method;
  }
}

// A port where nothing listens: the failure found ahead is the one the
// request would have met at its turn, and it is the request's.
TEST(TransportAheadTest, AConnectionThatFailsAheadFailsItsRequestAsItWouldHave) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // the port is free and refuses connections
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/k";
  // libcurl's text names the milliseconds the attempt took.
  const std::regex milliseconds("[0-9]+ ms");

  for (const char* method : {"GET", "POST"}) {
    const Request request{method, url, {}, {}};
    auto direct = makeTransport({})->exchange(request, std::nullopt);
    ASSERT_FALSE(direct.ok());
    auto transport = makeTransport({});
    transport->openAhead(request, std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it fail first
    auto claimed = transport->exchange(request, std::nullopt);
    ASSERT_FALSE(claimed.ok()) << method;
    EXPECT_EQ(std::regex_replace(claimed.error().text(), milliseconds, "N ms"),
              std::regex_replace(direct.error().text(), milliseconds, "N ms"))
        << method;
  }
}

}  // namespace
}  // namespace kestrel::platform::http
