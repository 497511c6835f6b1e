/*
 * Drives a running sandbox with libcurl calls, mostly through CONNECT tunnels, and checks what the
 * client saw against what the sandbox counted and logged. Faults and host settings are put in
 * place before the calls they affect, and several tests call a second host to show that it stays
 * untouched. Calls share connections or TLS sessions only where a test passes them a share handle,
 * and the expected counts rest on that.
 */
#include "proxy_server.h"

#include <thread>

#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

class ProxyServerTest : public SandboxTest {};

// The last address spells its host partly in capitals, so it also needs the name to be matched
// without regard to case. Only the handshake matters here: a status other than 0 means that some
// answer came back.
TEST_F(ProxyServerTest, EveryPeerHostGetsACertificateOfItsOwn) {
  for (const std::string& url :
       {"https://" + Sandbox::loginHost(false) + "/token_key",
        "https://" + Sandbox::loginHost(true) + "/token_key",
        "https://" + Sandbox::zoneServiceHost(false) + "/v1/orlan/zones",
        "https://" + Sandbox::zoneServiceHost(true) + "/v1/orlan/zones", kAlpha + "/Users",
        std::string("https://ALPHA-legacy.uaa.tarvex.example/Users")}) {
    Reply reply = call({"GET", url});
    EXPECT_EQ(reply.code, CURLE_OK) << url << ": " << curl_easy_strerror(reply.code);
    EXPECT_NE(reply.status, 0) << url;
  }
}

// The second host merely begins with a served name, so a prefix match would wrongly let it
// through.
TEST_F(ProxyServerTest, OtherHostsAreRefusedWith502) {
  for (const char* url :
       {"https://example.com/", "https://login.tarvex.example.evil/", "https://127.0.0.1/"}) {
    Reply reply = call({"GET", url});
    EXPECT_NE(reply.code, CURLE_OK) << url;
    EXPECT_EQ(reply.connectStatus, 502) << url;
  }
  // A plain http address makes curl send the request to the proxy itself without a tunnel, so the
  // 502 is the status of the response and not of a CONNECT.
  Reply plain = call({"GET", "http://login.tarvex.example/token_key"});
  EXPECT_EQ(plain.status, 502);
}

TEST_F(ProxyServerTest, CertificateFaultsFailTheHandshakeOfTheirHostOnly) {
  for (Fault::Certificate kind : {Fault::Certificate::kExpired, Fault::Certificate::kWrongHost,
                                  Fault::Certificate::kUntrustedIssuer}) {
    Fault fault;
    fault.host = "alpha.uaa.tarvex.example";
    fault.certificate = kind;
    sandbox().addFault(fault);
    // Called while the fault is waiting, to show that another host neither meets it nor uses it
    // up. The first call to alpha then takes it, and the second succeeds.
    EXPECT_EQ(call({"GET", kBeta + "/Users"}).code, CURLE_OK);
    Reply refused = call({"GET", kAlpha + "/Users"});
    EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << static_cast<int>(kind);
    EXPECT_EQ(call({"GET", kAlpha + "/Users"}).code, CURLE_OK) << "only once";
  }
}

TEST_F(ProxyServerTest, RefusedConnectsAnswer502ForTheirHostOnly) {
  Fault fault;
  fault.host = "alpha.uaa.tarvex.example";
  fault.times = 2;
  fault.refuseConnect = true;
  sandbox().addFault(fault);
  EXPECT_EQ(call({"GET", kBeta + "/Users"}).code, CURLE_OK);
  for (int refused = 0; refused < 2; ++refused) {
    Reply reply = call({"GET", kAlpha + "/Users"});
    EXPECT_NE(reply.code, CURLE_OK);
    EXPECT_EQ(reply.connectStatus, 502);
  }
  EXPECT_EQ(call({"GET", kAlpha + "/Users"}).code, CURLE_OK) << "only twice";
  // The two are the first call to beta and the last one to alpha.
  EXPECT_EQ(sandbox().requests().size(), 2u) << "refused tunnels carry no request";
}

TEST_F(ProxyServerTest, TakesTlsToTheProxyItselfOnTheSamePort) {
  const struct {
    std::string name;
    bool trusted;
    CURLcode code;
    int status;
  } cases[] = {
      {"a certificate for 127.0.0.1 from the sandbox's CA", true, CURLE_OK, 200},
      {"which the library's own roots do not know", false, CURLE_SSL_CACERT, 0},
  };
  for (const auto& c : cases) {
    Call tunnelled{"GET", "https://" + Sandbox::loginHost(false) + "/token_key"};
    tunnelled.proxyOverTls = true;
    tunnelled.proxyTrusted = c.trusted;
    const Reply reply = call(tunnelled);
    EXPECT_EQ(reply.code, c.code) << c.name << ": " << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, c.status) << c.name;
  }
}

TEST_F(ProxyServerTest, CountsTunnelsAndHandshakesPerHost) {
  // Without a share handle each call opens a connection of its own, hence two tunnels and two
  // handshakes for alpha. The refused host is counted as a connection but never reaches a
  // handshake.
  call({"GET", kAlpha + "/Users"});
  call({"GET", kAlpha + "/Users"});
  call({"GET", "https://example.com/"});
  auto counters = sandbox().counters();
  EXPECT_EQ(counters.at("alpha.uaa.tarvex.example").connections, 2u);
  EXPECT_EQ(counters.at("alpha.uaa.tarvex.example").handshakes, 2u);
  EXPECT_EQ(counters.at("example.com").connections, 1u);
  EXPECT_EQ(counters.at("example.com").handshakes, 0u);
}

// A client that keeps the session of its first handshake with a host resumes
// it on its next connection there; the counters tell the two kinds apart.
TEST_F(ProxyServerTest, CountsFullAndResumedHandshakesPerHost) {
  std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> sessions(curl_share_init(),
                                                                  curl_share_cleanup);
  // Only TLS sessions are shared, not connections, so each call still opens a tunnel and has to
  // shake hands.
  curl_share_setopt(sessions.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  for (const std::string& url : {kAlpha + "/Users", kBeta + "/Users"}) {
    // The first of the three calls makes the full handshake and the other two resume it: 1 + 2 =
    // 3.
    for (int i = 0; i < 3; ++i) {
      Call c{"GET", url};
      c.share = sessions.get();
      EXPECT_EQ(call(c).code, CURLE_OK) << url;
    }
  }
  auto counters = sandbox().counters();
  for (const char* host : {"alpha.uaa.tarvex.example", "beta.uaa.tarvex.example"}) {
    EXPECT_EQ(counters[host].connections, 3u) << host;
    EXPECT_EQ(counters[host].handshakes, 3u) << host;
    EXPECT_EQ(counters[host].fullHandshakes, 1u) << host;
    EXPECT_EQ(counters[host].resumedHandshakes, 2u) << host;
  }
  // Has no share handle and so no session to offer, which takes alpha's full handshakes from 1 to
  // 2.
  Call fresh{"GET", kAlpha + "/Users"};
  EXPECT_EQ(call(fresh).code, CURLE_OK);
  EXPECT_EQ(sandbox().counters()["alpha.uaa.tarvex.example"].fullHandshakes, 2u)
      << "a client without the session makes a full handshake";
}

// Waits until `done` holds; the limit only keeps a broken run from hanging.
template <class Condition>
bool eventually(Condition done) {
  // Up to 1000 waits of 10 ms, so about 10 seconds before it gives up.
  for (int i = 0; i < 1000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A host with an idle time closes a connection that brings no request for
// that long, and keeps one whose requests come sooner; the client's next
// request opens a new connection.
TEST_F(ProxyServerTest, AHostClosesConnectionsIdleForItsIdleTime) {
  const std::string host = "alpha.uaa.tarvex.example";
  // The first limit is far longer than three quick calls need, so the connection must survive
  // them; the second is short enough to wait out.
  for (const int limit : {5000, 200}) {
    // Both rounds read the same host's counters, so each has to start from zero.
    ASSERT_EQ(sandbox().reset(), "");
    sandbox().setHostSettings(host, {std::nullopt, std::chrono::milliseconds(limit)});
    // One connection cache per round: calls reuse its connection while it stands.
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> connections(curl_share_init(),
                                                                       curl_share_cleanup);
    curl_share_setopt(connections.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    Call c{"GET", kAlpha + "/Users"};
    c.share = connections.get();
    if (limit == 5000) {
      // The calls carry no credentials; a 401 is still a complete answer and leaves the connection
      // open for the next one.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(call(c).status, 401);
      EXPECT_EQ(sandbox().counters()[host].connections, 1u) << "requests sooner than the limit";
      EXPECT_EQ(sandbox().counters()[host].idleClosed, 0u);
      continue;
    }
    EXPECT_EQ(call(c).status, 401);
    // The server closes by its own clock, so the test waits for the counter before it calls again;
    // a call made too early could still reuse the first connection.
    EXPECT_TRUE(eventually([&] { return sandbox().counters()[host].idleClosed == 1; }));
    EXPECT_EQ(call(c).status, 401);
    EXPECT_EQ(sandbox().counters()[host].connections, 2u);
    // The idle close happened on HTTP/1, so no streams were counted.
    EXPECT_EQ(sandbox().counters()[host].http2Streams, std::vector<std::uint64_t>{});
    EXPECT_EQ(sandbox().counters()["beta.uaa.tarvex.example"].idleClosed, 0u);
  }
}

TEST_F(ProxyServerTest, LogsEveryRequestToAPeer) {
  call({"POST",
        kAlpha + "/oauth/token?x=1",
        {"Content-Type: application/x-www-form-urlencoded"},
        "client_id=useradmin"});
  auto log = sandbox().requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.at(0).method, "POST");
  EXPECT_EQ(log.at(0).host, "alpha.uaa.tarvex.example");
  EXPECT_EQ(log.at(0).path, "/oauth/token");
  EXPECT_EQ(log.at(0).query, "x=1");
  EXPECT_EQ(log.at(0).body, "client_id=useradmin");
  EXPECT_EQ(log.at(0).status, 401);
  bool sawType = false;
  // The client sends headers of its own as well, so the expected one is searched for among them.
  for (const auto& [name, value] : log.at(0).headers) {
    sawType |= name == "Content-Type" && value == "application/x-www-form-urlencoded";
  }
  EXPECT_TRUE(sawType);
}

TEST_F(ProxyServerTest, ControlApiAnswersOnThePortButNotThroughTunnels) {
  std::string base = sandbox().proxyUrl() + "/_sandbox/";
  auto control = [&](const std::string& method, const std::string& path,
                     const std::string& body = "") {
    Call c{method, base + path, {"Content-Type: application/json"}, body};
    // Sends the request straight to the proxy's port, where paths under /_sandbox/ are answered by
    // the control API.
    c.viaProxy = false;
    return call(c);
  };
  EXPECT_EQ(control("GET", "health").json(), json::value({{"ok", true}}));
  Reply added = control("POST", "faults", R"({"host":"alpha.uaa.tarvex.example","status":418})");
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(call({"GET", kAlpha + "/Users"}).status, 418);
  // Just the call to alpha is in the log; the control calls around it leave no entry.
  EXPECT_EQ(control("GET", "requests").json().as_array().size(), 1u);
  const json::value counted = control("GET", "counters").json().at("alpha.uaa.tarvex.example");
  EXPECT_EQ(counted.at("handshakes"), 1);
  EXPECT_EQ(counted.at("fullHandshakes"), 1);
  EXPECT_EQ(counted.at("resumedHandshakes"), 0);

  std::string minted = control("POST", "mint", R"({"alg":"HS256","claims":{"a":1}})").text("token");
  // Two dots separate the three parts of a signed token.
  EXPECT_EQ(std::count(minted.begin(), minted.end(), '.'), 2);
  EXPECT_EQ(control("POST", "next-password-token", R"({"token":"t"})").status, 200);
  EXPECT_EQ(passwordGrant("grant_type=password").json().at("access_token"), "t");
  // An unknown kind of drop has to be rejected, not ignored.
  EXPECT_EQ(control("POST", "faults", R"({"drop":"sideways"})").status, 400);

  EXPECT_EQ(control("POST", "reset").status, 200);
  // The fault added above was already used, so the state after the reset is checked through the
  // zones as well.
  EXPECT_EQ(control("GET", "faults").json().as_array().size(), 0u);
  EXPECT_EQ(control("GET", "state").json().at("zones").as_array().size(), 5u);
  // Inside a tunnel the same path belongs to the peer host, which does not know it.
  EXPECT_EQ(call({"GET", kAlpha + "/_sandbox/health"}).status, 404);
}

}  // namespace
}  // namespace kestrel::sandbox::testing
