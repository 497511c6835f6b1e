/*
 * Checks the sandbox's HTTP/2 serving from the client's side. Plain calls through curl cover what
 * an ordinary client sees; a hand-driven nghttp2 client covers stream ids and the GOAWAY. The
 * tests set a host's protocols, idle limit or faults, send requests, then compare status, body,
 * curl code and the sandbox's counters. The hand-driven client tunnels through the proxy with
 * CONNECT, puts TLS over the tunnel and runs one nghttp2 session on top, whose callbacks leave
 * their results in fields that its blocking loops watch.
 */
#include "http2_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

using namespace std::chrono_literals;
using Protocols = HostSettings::Protocols;

const std::string kAlphaHost = "alpha.uaa.tarvex.example";

// A bare HTTP/2 client through the sandbox's proxy, for what curl does not
// show: the streams it opens and the GOAWAY that ends the connection.
class Http2Probe {
 public:
  // Sets up the layers in order: socket, CONNECT, TLS with ALPN, HTTP/2 session. The first failure
  // returns early and leaves ready_ false with session_ or ssl_ possibly null, so a caller must
  // see ready() true before it uses get() or awaitGoaway().
  Http2Probe(const Sandbox& sandbox, const std::string& host) : host_(host) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{20, 0};  // a broken server fails the test, not hangs it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sandbox.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const std::string connect = "CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    if (::send(fd_, connect.data(), connect.size(), 0) != static_cast<ssize_t>(connect.size())) {
      return;
    }
    // Read one byte at a time, so that nothing past the blank line is taken from the socket: what
    // follows belongs to the TLS handshake.
    std::string answer;
    char c = 0;
    while (!answer.ends_with("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1) answer += c;
    if (!answer.starts_with("HTTP/1.1 200")) return;

    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx_, sandbox.caFile().c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // ALPN lists carry a length byte before each name, so the three bytes are 2, 'h' and '2'.
    SSL_CTX_set_alpn_protos(ctx_, reinterpret_cast<const unsigned char*>("\x02h2"), 3);
    ssl_ = SSL_new(ctx_);
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) return;
    const unsigned char* chosen = nullptr;
    unsigned int chosenSize = 0;
    SSL_get0_alpn_selected(ssl_, &chosen, &chosenSize);
    // A handshake can succeed without any protocol being chosen; chosenSize is then 0 and no
    // HTTP/2 may be spoken.
    if (chosenSize != 2 || std::memcmp(chosen, "h2", 2) != 0) return;

    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &onFrame);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &onHeader);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &onStreamClose);
    nghttp2_session_client_new(&session_, callbacks, this);
    // The session keeps its own copy of the callbacks, so this object can go at once.
    nghttp2_session_callbacks_del(callbacks);
    // The client's first frame has to be SETTINGS, even an empty one. This only queues it; flush()
    // writes it out, after the connection preface that nghttp2 puts in front.
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    ready_ = flush();
  }

  // The null checks cover a constructor that returned early. SSL_set_fd leaves the socket with the
  // caller, so freeing the SSL object does not close it.
  ~Http2Probe() {
    if (session_ != nullptr) nghttp2_session_del(session_);
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    ::close(fd_);
  }

  bool ready() const { return ready_; }

  // One GET on a stream of its own; its status, or -1 when the connection
  // failed first.
  int get(const std::string& path) {
    const std::string method = "GET";
    const std::string scheme = "https";
    const std::pair<std::string, const std::string*> fields[] = {
        {":method", &method}, {":scheme", &scheme}, {":authority", &host_}, {":path", &path}};
    std::vector<nghttp2_nv> nva;
    // Bound by reference, because nva keeps pointers into the names: a copy made for one round of
    // the loop would be gone before the request is submitted.
    for (const auto& [name, value] : fields) {
      nva.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                     reinterpret_cast<std::uint8_t*>(const_cast<char*>(value->data())), name.size(),
                     value->size(), NGHTTP2_NV_FLAG_NONE});
    }
    // Without a data provider the HEADERS frame also ends the request. NGHTTP2_NV_FLAG_NONE makes
    // nghttp2 copy names and values here, so the local strings need not outlive the call.
    const std::int32_t id =
        nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), nullptr, nullptr);
    // Cleared for each request, so that a stream reset before its headers gives -1 and not the
    // status of the request before.
    status_ = -1;
    // Requests run one at a time, so remembering the last closed stream is enough. For the first
    // request closedStream_ is 0 and id is 1; the loop sends and reads until onStreamClose stores
    // 1.
    while (closedStream_ != id) {
      if (!flush() || !receive()) return -1;
    }
    return status_;
  }

  // Reads until the server ends the connection: the last stream id of the
  // GOAWAY it sent, or -1 without one.
  std::int32_t awaitGoaway() {
    // receive() turns false when the server closes, on a TLS or protocol error, or when the
    // socket's receive timeout passes. A GOAWAY met on the way has by then been stored by onFrame.
    while (receive()) {
    }
    return goawayLastStream_;
  }

 private:
  // Writes out whatever the session has queued. nghttp2 hands over one piece per call, valid until
  // the next call; 0 means nothing is left and a negative value is an error.
  bool flush() {
    for (;;) {
      const std::uint8_t* data = nullptr;
      const auto n = nghttp2_session_mem_send(session_, &data);
      if (n <= 0) return n == 0;
      if (SSL_write(ssl_, data, static_cast<int>(n)) != n) return false;
    }
  }

  // Feeds one read to the session, which runs the callbacks from inside nghttp2_session_mem_recv.
  // The flush afterwards sends what the input made nghttp2 queue, such as the acknowledgement of
  // the server's SETTINGS.
  bool receive() {
    std::uint8_t buffer[16384];
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n <= 0) return false;
    return nghttp2_session_mem_recv(session_, buffer, static_cast<std::size_t>(n)) >= 0 && flush();
  }

  static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type == NGHTTP2_GOAWAY) {
      static_cast<Http2Probe*>(user)->goawayLastStream_ = frame->goaway.last_stream_id;
    }
    return 0;
  }

  static int onHeader(nghttp2_session*, const nghttp2_frame*, const std::uint8_t* name,
                      std::size_t nameSize, const std::uint8_t* value, std::size_t valueSize,
                      std::uint8_t, void* user) {
    if (std::string_view(reinterpret_cast<const char*>(name), nameSize) == ":status") {
      static_cast<Http2Probe*>(user)->status_ =
          std::stoi(std::string(reinterpret_cast<const char*>(value), valueSize));
    }
    return 0;
  }

  // Runs for a reset stream as well as for a completed one, so get() stops waiting in both cases.
  static int onStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
    static_cast<Http2Probe*>(user)->closedStream_ = id;
    return 0;
  }

  std::string host_;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  nghttp2_session* session_ = nullptr;
  bool ready_ = false;
  int status_ = -1;
  // No request has stream id 0, so the first get() cannot mistake this for its own stream.
  std::int32_t closedStream_ = 0;
  // Starts at -1 because 0 is a real answer: a GOAWAY that names no processed stream.
  std::int32_t goawayLastStream_ = -1;
};

// A shared connection cache, so that calls one after the other use one
// connection where the server lets them.
struct SharedConnections {
  // The member initializer of share runs before this body, so the handle exists here. Calls that
  // use it must be finished before the destructor, as curl refuses to clean up a share in use.
  SharedConnections() { curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT); }
  ~SharedConnections() { curl_share_cleanup(share); }
  CURLSH* share = curl_share_init();
};

class Http2ConnectionTest : public SandboxTest {
 protected:
  // Replaces the alpha host's settings. The default of 0ms leaves connections without an idle
  // limit.
  static void use(Protocols protocols, std::chrono::milliseconds idle = 0ms) {
    HostSettings settings;
    settings.protocols = protocols;
    settings.idleTimeout = idle;
    sandbox().setHostSettings(kAlphaHost, settings);
  }
  static HostCounters alphaCounters() { return sandbox().counters()[kAlphaHost]; }
};

// HTTP/1.1 stays the default; HTTP/2 is spoken only where a host offers it
// and the client asks for it, and a host that offers nothing else refuses
// clients without it.
TEST_F(Http2ConnectionTest, AHostSpeaksHttp2OnlyWhereItOffersIt) {
  // Made before any use(), so it shows the default protocol; its status and body are also the
  // reference for the rows below.
  const Reply overHttp1 = call({"GET", kAlpha + "/Users"});
  ASSERT_EQ(overHttp1.code, CURLE_OK);
  EXPECT_EQ(overHttp1.httpVersion, CURL_HTTP_VERSION_1_1) << "by default";
  // CURL_HTTP_VERSION_2TLS offers h2 beside HTTP/1.1 in the handshake, so the first row falls back
  // to HTTP/1.1, while CURL_HTTP_VERSION_1_1 never offers h2 and the last row has nothing in
  // common with the host.
  const struct {
    Protocols offered;
    long asked;
    long spoken;  // 0: the handshake fails
  } rows[] = {
      {Protocols::kHttp1, CURL_HTTP_VERSION_2TLS, CURL_HTTP_VERSION_1_1},
      {Protocols::kHttp2OrHttp1, CURL_HTTP_VERSION_2TLS, CURL_HTTP_VERSION_2_0},
      {Protocols::kHttp2OrHttp1, CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_1_1},
      {Protocols::kHttp2Only, CURL_HTTP_VERSION_2TLS, CURL_HTTP_VERSION_2_0},
      {Protocols::kHttp2Only, CURL_HTTP_VERSION_1_1, 0},
  };
  for (const auto& row : rows) {
    use(row.offered);
    Call c{"GET", kAlpha + "/Users"};
    c.httpVersion = row.asked;
    const Reply reply = call(c);
    const std::string name =
        std::to_string(static_cast<int>(row.offered)) + "/" + std::to_string(row.asked);
    if (row.spoken == 0) {
      EXPECT_NE(reply.code, CURLE_OK) << name;
      continue;
    }
    ASSERT_EQ(reply.code, CURLE_OK) << name << ": " << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.httpVersion, row.spoken) << name;
    EXPECT_EQ(reply.status, overHttp1.status) << name;
    EXPECT_EQ(reply.body, overHttp1.body) << name;
  }
}

// The same routes answer on HTTP/2, and each connection's streams are
// counted.
TEST_F(Http2ConnectionTest, RequestsReachTheSameRoutesAndStreamsAreCounted) {
  // adaToken() logs in at this host, so it has to speak HTTP/2 too for its stream to be counted
  // below.
  sandbox().setHostSettings(Sandbox::loginHost(false), {Protocols::kHttp2Only, 0ms});
  use(Protocols::kHttp2Only);
  const std::string token = adaToken();  // a POST with a form body
  ASSERT_FALSE(token.empty());
  SharedConnections connections;
  for (int i = 0; i < 3; ++i) {
    Call c{
        "POST",
        kAlpha + "/oauth/token",
        {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
        "client_id=useradmin&client_secret=alpha-useradmin-secret&grant_type=client_credentials"};
    c.share = connections.share;
    const Reply reply = call(c);
    EXPECT_EQ(reply.httpVersion, CURL_HTTP_VERSION_2_0);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_FALSE(reply.text("access_token").empty()) << reply.body;
  }
  const auto log = sandbox().requests();
  // One request from adaToken() and three from the loop.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log.back().method, "POST");
  EXPECT_EQ(log.back().path, "/oauth/token");
  EXPECT_EQ(
      log.back().body,
      "client_id=useradmin&client_secret=alpha-useradmin-secret&grant_type=client_credentials");
  bool sawType = false;
  for (const auto& [name, value] : log.back().headers) {
    sawType |= name == "content-type" && value == "application/x-www-form-urlencoded";
  }
  EXPECT_TRUE(sawType);
  // One entry per connection: three calls over the shared connection give {3}, where three
  // separate connections would give {1, 1, 1}.
  EXPECT_EQ(alphaCounters().http2Streams, std::vector<std::uint64_t>{3});
  EXPECT_EQ(sandbox().counters()[Sandbox::loginHost(false)].http2Streams,
            std::vector<std::uint64_t>{1});
}

// Faults act on HTTP/2 streams as they do on HTTP/1.1 answers, a dropped
// connection becoming a reset stream.
TEST_F(Http2ConnectionTest, FaultsActOnStreams) {
  const auto fault = [](auto change) {
    Fault f;
    f.host = kAlphaHost;
    change(f);
    return f;
  };
  // A GET without a token is answered 401, so the rows with 401 show that the fault changed the
  // delivery and not the answer.
  const struct {
    const char* name;
    Fault fault;
    CURLcode code;
    long status;  // when the answer came whole
  } rows[] = {
      {"status", fault([](Fault& f) {
         f.status = 418;
         f.body = "teapot";
       }),
       CURLE_OK, 418},
      {"delay", fault([](Fault& f) { f.delay = 200ms; }), CURLE_OK, 401},
      {"redirect", fault([](Fault& f) { f.redirectTo = kBeta + "/Users"; }), CURLE_OK, 302},
      {"gzip", fault([](Fault& f) { f.gzip = true; }), CURLE_OK, 401},
      {"a trickle", fault([](Fault& f) { f.trickleEvery = 1ms; }), CURLE_OK, 401},
      {"dropped before the headers", fault([](Fault& f) { f.drop = Fault::Drop::kBeforeHeaders; }),
       CURLE_HTTP2_STREAM, 0},
      {"dropped after the headers", fault([](Fault& f) { f.drop = Fault::Drop::kAfterHeaders; }),
       CURLE_HTTP2_STREAM, 0},
      {"a body cut short", fault([](Fault& f) { f.truncateBody = true; }), CURLE_HTTP2_STREAM, 0},
      {"a stall", fault([](Fault& f) { f.stallAfterHeaders = 100ms; }), CURLE_HTTP2_STREAM, 0},
  };
  const Reply plain = call({"GET", kAlpha + "/Users"});
  for (const auto& row : rows) {
    // The settings and the fault are applied after the reset, so that each row starts afresh and
    // meets only its own fault.
    ASSERT_EQ(sandbox().reset(), "");
    use(Protocols::kHttp2Only);
    sandbox().addFault(row.fault);
    Call c{"GET", kAlpha + "/Users"};
    c.acceptGzip = true;
    const Reply reply = call(c);
    EXPECT_EQ(reply.code, row.code) << row.name << ": " << curl_easy_strerror(reply.code);
    if (row.code != CURLE_OK) continue;
    EXPECT_EQ(reply.status, row.status) << row.name;
    // A fault with a body of its own must deliver that body, a redirect its target, and the others
    // the same text as the plain answer.
    if (row.fault.body) {
      EXPECT_EQ(reply.body, *row.fault.body) << row.name;
    } else if (row.fault.redirectTo.empty()) {
      EXPECT_EQ(reply.body, plain.body) << row.name;
    } else {
      EXPECT_EQ(reply.headers.at("location"), row.fault.redirectTo) << row.name;
    }
  }
}

// A connection without an open stream for the idle time gets a GOAWAY that
// names the last stream the server processed, 0 when there was none, and is
// closed.
TEST_F(Http2ConnectionTest, AnIdleConnectionGetsAGoawayNamingItsLastStream) {
  use(Protocols::kHttp2Only, 300ms);
  for (const int requests : {0, 1, 2}) {
    Http2Probe probe(sandbox(), kAlphaHost);
    ASSERT_TRUE(probe.ready()) << requests;
    for (int i = 0; i < requests; ++i) EXPECT_EQ(probe.get("/Users"), 401) << requests;
    // Client streams have odd ids from 1.
    EXPECT_EQ(probe.awaitGoaway(), requests == 0 ? 0 : 2 * requests - 1) << requests;
  }
  // Each of the three probes ended by the idle limit, and the one that sent nothing still has its
  // entry, 0.
  const HostCounters counted = alphaCounters();
  EXPECT_EQ(counted.idleClosed, 3u);
  EXPECT_EQ(counted.http2Streams, (std::vector<std::uint64_t>{0, 1, 2}));
}

// A request that is being answered keeps its connection, however long the
// answer takes.
TEST_F(Http2ConnectionTest, AnOpenStreamKeepsItsConnection) {
  // The limit is shorter than the 600ms delay below: if an open stream counted as idle, the
  // connection would end first and get() would return -1. Once the answer is out the limit applies
  // again, hence the GOAWAY naming stream 1.
  use(Protocols::kHttp2Only, 200ms);
  Fault slow;
  slow.host = kAlphaHost;
  slow.delay = 600ms;
  sandbox().addFault(slow);
  Http2Probe probe(sandbox(), kAlphaHost);
  ASSERT_TRUE(probe.ready());
  EXPECT_EQ(probe.get("/Users"), 401);
  EXPECT_EQ(probe.awaitGoaway(), 1);
}

}  // namespace
}  // namespace kestrel::sandbox::testing
