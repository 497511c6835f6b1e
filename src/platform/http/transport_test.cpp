// The platform transport against a real TLS server on loopback, through
// the Client as the program uses it.
#include "platform/http/transport.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "tls_test_server.h"

namespace kestrel::platform::http {
namespace {

using testing::TlsTestServer;
using Reply = TlsTestServer::Reply;
using Received = TlsTestServer::Received;

const std::string kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x4b\xcc\x29\x4d\x55\xb2\x52\x2a\xcd\xab"
    "\xca\x2c\x28\x48\x4d\x51\xaa\x05\x00\xaf\x00\xa7\x5c\x14\x00\x00\x00",
    40);

// "/hold" answers only once this is set (or after 30 s).
std::atomic<bool> released{false};

Reply route(const Received& r) {
  if (r.target == "/hold") {
    for (int i = 0; i < 3000 && !released; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {200, {}, "held"};
  }
  if (r.target == "/gzip") return {200, {{"Content-Encoding", "gzip"}}, kGzipped};
  if (r.target == "/slow") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return {200, {}, "late"};
  }
  if (r.target == "/cut") return {200, {{"X-Kind", "cut"}}, "0123456789abcdefghij", false, 8};
  if (r.target == "/cut-before-body") return {404, {}, "0123456789abcdefghij", false, 0};
  // "14\r\n" opens the one chunk, so 10 bytes of the stream carry 6 of the body.
  if (r.target == "/cut-chunked") return {200, {}, "0123456789abcdefghij", true, 10};
  if (r.target == "/stall") {
    return {200, {}, "0123456789", false, 4, std::chrono::milliseconds(1500)};
  }
  if (r.target == "/huge") return {200, {}, std::string((std::size_t{64} << 20) + 1, 'x')};
  if (r.target == "/vanish") {
    Reply gone;
    gone.closeWithoutReply = true;
    return gone;
  }
  if (r.target.rfind("/redirect/", 0) == 0) {
    return {std::stoi(r.target.substr(10, 3)), {{"Location", r.target.substr(13)}}, "moved"};
  }
  return {201, {{"X-Echo-Method", r.method}}, "body of " + r.target};
}

class TransportTest : public ::testing::Test {
 protected:
  TransportTest() : server_(route) {
    TransportSettings settings;
    settings.caFile = server_.caFile();
    transport_ = makeTransport(settings);
  }

  platform::Result<Response> send(Request request) { return Client(*transport_).send(request); }

  TlsTestServer server_;
  std::unique_ptr<Transport> transport_;
};

TEST_F(TransportTest, SendsOnlyWhatTheCallerSet) {
  auto get = send({"GET", server_.url("/token_key"), {}, ""});
  ASSERT_TRUE(get.ok()) << get.error().text();
  EXPECT_EQ(get->status, 201);
  EXPECT_EQ(get->body, "body of /token_key");
  EXPECT_EQ(findHeader(get->headers, "x-echo-method"), "GET");

  auto post = send({"POST",
                    server_.url("/oauth/token?mfa_token="),
                    {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"User-Agent", "kestrel_cli/1"},
                     {"If-Match", "0"}},
                    std::string(2000, 'x')});
  ASSERT_TRUE(post.ok()) << post.error().text();
  auto del = send({"DELETE", server_.url("/Users/1"), {{"Accept", "application/json"}}, ""});
  ASSERT_TRUE(del.ok()) << del.error().text();
  auto put = send({"PUT", server_.url("/Users/1/password"), {}, "{}"});
  ASSERT_TRUE(put.ok()) << put.error().text();

  const auto got = server_.received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].header("User-Agent"), "kestrel");
  EXPECT_EQ(got[0].header("Accept"), std::nullopt);
  EXPECT_EQ(got[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(got[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(got[0].header("Cookie"), std::nullopt);

  EXPECT_EQ(got[1].method, "POST");
  EXPECT_EQ(got[1].target, "/oauth/token?mfa_token=");
  EXPECT_EQ(got[1].body, std::string(2000, 'x'));
  EXPECT_EQ(got[1].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(got[1].header("User-Agent"), "kestrel_cli/1");
  EXPECT_EQ(got[1].header("If-Match"), "0");
  EXPECT_EQ(got[1].header("Expect"), std::nullopt);

  EXPECT_EQ(got[2].method, "DELETE");
  EXPECT_EQ(got[2].body, "");
  EXPECT_EQ(got[2].header("Accept"), "application/json");
  EXPECT_EQ(got[3].method, "PUT");
  EXPECT_EQ(got[3].body, "{}");
  EXPECT_EQ(got[3].header("Content-Type"), std::nullopt);
}

TEST_F(TransportTest, OneHandshakeForAllCallsOfARun) {
  for (int i = 0; i < 4; ++i) {
    auto r = send({i % 2 ? "POST" : "GET", server_.url("/n"), {}, "b"});
    ASSERT_TRUE(r.ok()) << r.error().text();
  }
  EXPECT_EQ(server_.handshakes(), 1);
  for (const auto& r : server_.received()) EXPECT_EQ(r.connection, 1);
}

TEST_F(TransportTest, CallsFromSeveralThreadsAtOnce) {
  // As exchanges started on threads of their own do: each thread's calls get
  // their own answers, and the connections are kept for the calls that follow.
  constexpr int kThreads = 4;
  constexpr int kCalls = 10;
  std::vector<std::thread> threads;
  std::vector<int> good(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &good] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto r = send({"GET", server_.url(path), {}, ""});
        if (r.ok() && r->body == "body of " + path) ++good[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kCalls) << t;
  EXPECT_EQ(server_.received().size(), std::size_t{kThreads * kCalls});
  EXPECT_LE(server_.handshakes(), kThreads);
}

TEST_F(TransportTest, ARequestGoesOutOnceWhenItsReusedConnectionClosesUnanswered) {
  struct Case {
    std::string method;
    std::string body;
    std::string name;  // as the error names the method
  };
  const Case cases[] = {
      {"GET", "", "Get"}, {"POST", "{}", "Post"}, {"PUT", "{}", "Put"}, {"DELETE", "", "Delete"}};
  for (const Case& c : cases) {
    // The first call leaves a connection in the pool for the second.
    ASSERT_TRUE(send({"GET", server_.url("/n"), {}, ""}).ok()) << c.method;
    auto r = send({c.method, server_.url("/vanish"), {}, c.body});
    ASSERT_FALSE(r.ok()) << c.method;
    EXPECT_EQ(r.error().text(),
              c.name + " \"" + server_.url("/vanish") + "\": Empty reply from server");
  }
  int vanished = 0;
  for (const auto& got : server_.received()) vanished += got.target == "/vanish" ? 1 : 0;
  EXPECT_EQ(vanished, 4);
}

TEST_F(TransportTest, ABodyPastItsBoundFailsTheExchange) {
  auto r = send({"GET", server_.url("/huge"), {}, ""});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "Get \"" + server_.url("/huge") + "\": the answer's body is larger than 64 MiB");
}

TEST_F(TransportTest, UndoesGzip) {
  auto r = send({"GET", server_.url("/gzip"), {}, ""});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, R"({"value":"unzipped"})");
}

TEST_F(TransportTest, RedirectsKeepAuthorizationOnlyOnTheSameHost) {
  const auto sameHost = "/redirect/302" + server_.url("/same");
  const auto otherHost = "/redirect/307" + server_.url("/other", "localhost");
  for (const auto& path : {sameHost, otherHost}) {
    // A body is never redirected to another host; a GET's headers may be.
    const bool post = path == sameHost;
    auto r = send({post ? "POST" : "GET",
                   server_.url(path),
                   {{"Authorization", "Bearer secret"}},
                   post ? "form" : ""});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->status, 201);
  }
  const auto got = server_.received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].target, "/same");
  EXPECT_EQ(got[1].method, "GET");
  EXPECT_EQ(got[1].body, "");
  EXPECT_EQ(got[1].header("Content-Length"), std::nullopt);
  EXPECT_EQ(got[1].header("Authorization"), "Bearer secret");
  EXPECT_EQ(got[3].target, "/other");
  EXPECT_EQ(got[3].method, "GET");
  EXPECT_EQ(got[3].body, "");
  EXPECT_EQ(got[3].header("Authorization"), std::nullopt);
}

TEST_F(TransportTest, RedirectLimit) {
  std::string path = "/end";
  for (int i = 0; i < 10; ++i) path = "/redirect/302" + path;
  auto r = send({"GET", server_.url(path), {}, ""});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Get \"" + server_.url("/end") + "\": stopped after 10 redirects");
  EXPECT_EQ(server_.received().size(), 10u);
}

TEST_F(TransportTest, OnlyHttpsEvenWhenAskedDirectly) {
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(server_.port()) + "/",
                                 std::string("file:///etc/hostname")}) {
    auto r = transport_->exchange({"GET", url, {}, ""}, std::nullopt);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_NE(r.error().text().find("not supported"), std::string::npos) << r.error().text();
  }
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(TransportTest, OverallTimeout) {
  const auto started = std::chrono::steady_clock::now();
  auto r = Client(*transport_, std::chrono::milliseconds(300))
               .send({"GET", server_.url("/slow"), {}, ""});
  ASSERT_FALSE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
  const std::string prefix = "Get \"" + server_.url("/slow") + "\": Operation timed out";
  EXPECT_EQ(r.error().text().rfind(prefix, 0), 0u) << r.error().text();
}

TEST_F(TransportTest, BodyCutAfterTheHeadersIsABodyError) {
  struct Case {
    std::string path;
    std::optional<std::chrono::milliseconds> timeout;
    int status;
    std::string body;
    std::string cause;  // how the cause begins (a timeout names the time it took)
  };
  const Case cases[] = {
      {"/cut", std::nullopt, 200, "01234567", "transfer closed with 12 bytes remaining to read"},
      {"/cut-before-body", std::nullopt, 404, "",
       "transfer closed with 20 bytes remaining to read"},
      {"/cut-chunked", std::nullopt, 200, "012345",
       "transfer closed with outstanding read data remaining"},
      {"/stall", std::chrono::milliseconds(300), 200, "0123", "Operation timed out after "},
  };
  for (const auto& c : cases) {
    auto r = Client(*transport_, c.timeout).send({"GET", server_.url(c.path), {}, ""});
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().text();
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
    ASSERT_TRUE(r->bodyError.has_value()) << c.path;
    const std::string want = "Get \"" + server_.url(c.path) + "\": " + c.cause;
    EXPECT_EQ(r->bodyError->text().substr(0, want.size()), want) << c.path;
  }
  auto cut = send({"GET", server_.url("/cut"), {}, ""});
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(findHeader(cut->headers, "X-Kind"), "cut");

  auto whole = send({"GET", server_.url("/whole"), {}, ""});
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  EXPECT_FALSE(whole->bodyError.has_value());
}

TEST_F(TransportTest, ACancellationStopsItsExchanges) {
  released = false;
  Cancellation cancellation;
  Request held{"GET", server_.url("/hold"), {}, ""};
  held.cancellation = &cancellation;
  auto future = std::async(std::launch::async, [&] { return send(held); });
  // Cancelled once the server holds the request.
  for (int i = 0; i < 1000 && server_.received().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server_.received().size(), 1u);
  const auto cancelledAt = std::chrono::steady_clock::now();
  cancellation.cancel();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto answer = future.get();
  released = true;
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(10));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "Get \"" + server_.url("/hold") + "\": cancelled");

  // A request whose cancellation came first is not sent at all.
  Request late{"GET", server_.url("/token_key"), {}, ""};
  late.cancellation = &cancellation;
  const auto refused = send(late);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "Get \"" + server_.url("/token_key") + "\": cancelled");
  EXPECT_EQ(server_.received().size(), 1u);
}

TEST_F(TransportTest, StartedCallsRunSideBySideAndAreTakenInAnyOrder) {
  std::vector<PendingCall> calls;
  for (int i = 0; i < 6; ++i) {
    calls.push_back(
        Client(*transport_).start({"GET", server_.url("/page/" + std::to_string(i)), {}, ""}));
  }
  // A redirect is followed when the call is taken, as send() follows it.
  calls.push_back(
      Client(*transport_).start({"GET", server_.url("/redirect/302/page/after"), {}, ""}));
  auto moved = calls.back().wait();
  ASSERT_TRUE(moved.ok()) << moved.error().text();
  EXPECT_EQ(moved->body, "body of /page/after");
  for (int i = 5; i >= 0; --i) {
    auto answer = calls[static_cast<std::size_t>(i)].wait();
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, "body of /page/" + std::to_string(i));
  }
  EXPECT_EQ(server_.received().size(), 8u);
}

TEST_F(TransportTest, AStartedCallThatFailsItsChecksSendsNothing) {
  auto plain = Client(*transport_).start({"GET", "http://127.0.0.1:1/x", {}, ""});
  auto injected =
      Client(*transport_).start({"GET", server_.url("/x"), {{"X-Note", "a\r\nEvil: 1"}}, ""});
  const auto refused = plain.wait();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "Get \"http://127.0.0.1:1/x\": unsupported protocol scheme \"http\": only https is "
            "allowed");
  const auto smuggled = injected.wait();
  ASSERT_FALSE(smuggled.ok());
  EXPECT_EQ(smuggled.error().text(),
            "Get \"" + server_.url("/x") + "\": invalid header value for \"X-Note\"");
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(TransportTest, AStartedCallLeftUntakenEndsOnceCancelled) {
  released = false;
  Cancellation cancellation;
  Request held{"GET", server_.url("/hold"), {}, ""};
  held.cancellation = &cancellation;
  std::chrono::steady_clock::time_point cancelledAt;
  {
    PendingCall call = Client(*transport_).start(held);
    for (int i = 0; i < 1000 && server_.received().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server_.received().size(), 1u);
    cancelledAt = std::chrono::steady_clock::now();
    cancellation.cancel();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(10));
  released = true;
  // The transport goes on as before.
  auto after = send({"GET", server_.url("/after"), {}, ""});
  ASSERT_TRUE(after.ok()) << after.error().text();
}

TEST(TransportTrustTest, UntrustedOrMismatchedCertificatesFail) {
  TlsTestServer wrongName(route, "DNS:other.example");
  TlsTestServer selfSigned(route);
  struct Case {
    std::string name;
    std::string caFile;
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"not trusted", "", selfSigned.url("/"),
       "Get \"" + selfSigned.url("/") + "\": SSL certificate problem: self-signed certificate"},
      {"other host name", wrongName.caFile(), wrongName.url("/"),
       "Get \"" + wrongName.url("/") +
           "\": SSL: no alternative certificate subject name matches target host name "
           "'127.0.0.1'"},
  };
  for (const auto& c : cases) {
    TransportSettings settings;
    settings.caFile = c.caFile;
    if (c.caFile.empty()) settings.caDir = "/nonexistent";
    auto transport = makeTransport(settings);
    auto r = Client(*transport).send({"GET", c.url, {}, ""});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text(), c.error) << c.name;
  }
  EXPECT_TRUE(selfSigned.received().empty());
  EXPECT_TRUE(wrongName.received().empty());
}

// The name OpenSSL looks a certificate up by in a hashed directory.
std::string hashedName(const std::string& pemFile) {
  std::FILE* f = std::fopen(pemFile.c_str(), "r");
  if (f == nullptr) return "";
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (cert == nullptr) return "";
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  return name;
}

class TrustedRootsTest : public ::testing::Test {
 protected:
  TrustedRootsTest() : server_(route) {
    char tmpl[] = "/tmp/kestrel-roots-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~TrustedRootsTest() override { std::filesystem::remove_all(dir_); }

  // The exchange's outcome, "ok" or the error. A transport that waits on
  // what it reads is released after 10 s by a writer opening `fifo` (its
  // reader then sees an empty file), so that the wait fails the test
  // instead of holding it.
  std::string outcome(const TransportSettings& settings, const std::string& fifo = "") {
    auto done = std::async(std::launch::async, [&settings, this] {
      auto transport = makeTransport(settings);
      auto r = Client(*transport).send({"GET", server_.url("/x"), {}, ""});
      return r ? std::string("ok") : r.error().text();
    });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return done.get();
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    return "held for 10 s, then: " + done.get();
  }
  std::string fifo(const std::string& name) const {
    const std::string path = dir_ + "/" + name;
    ::mkfifo(path.c_str(), 0600);
    return path;
  }

  TlsTestServer server_;
  std::string dir_;
};

TEST_F(TrustedRootsTest, AFifoFailsTheExchangeAtOnce) {
  TransportSettings file;
  file.caFile = fifo("ca.pem");
  EXPECT_EQ(outcome(file, file.caFile), "Get \"" + server_.url("/x") + "\": SSL_CERT_FILE " +
                                            file.caFile + ": not a regular file");

  const std::string certs = dir_ + "/certs";
  std::filesystem::create_directory(certs);
  std::filesystem::copy_file(server_.caFile(), certs + "/" + hashedName(server_.caFile()));
  ::mkfifo((certs + "/0a1b2c3d.0").c_str(), 0600);
  TransportSettings directory;
  directory.caDir = certs;
  EXPECT_EQ(outcome(directory, certs + "/0a1b2c3d.0"), "Get \"" + server_.url("/x") +
                                                           "\": SSL_CERT_DIR " + certs +
                                                           "/0a1b2c3d.0: not a regular file");
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(TrustedRootsTest, TheDirectorysCertificatesAreTrusted) {
  const std::string certs = dir_ + "/certs";
  std::filesystem::create_directory(certs);
  const std::string name = hashedName(server_.caFile());
  ASSERT_FALSE(name.empty());
  std::filesystem::copy_file(server_.caFile(), dir_ + "/server.pem");
  std::filesystem::create_symlink(dir_ + "/server.pem", certs + "/" + name);
  TransportSettings directory;
  directory.caDir = certs;
  EXPECT_EQ(outcome(directory), "ok");
  // With SSL_CERT_FILE too, both are trusted.
  TransportSettings both = directory;
  both.caFile = dir_ + "/other.pem";
  std::filesystem::copy_file(TlsTestServer(route).caFile(), both.caFile);
  EXPECT_EQ(outcome(both), "ok");
}

TEST(TransportProxySettingTest, ErrorsNeverShowTheProxyPassword) {
  const struct {
    std::string proxy;
    std::string cause;
  } cases[] = {
      {"http://user:secret@proxy:99999", "Unsupported proxy syntax in 'http://***@proxy:99999'"},
      {"gopher://user:secret@proxy:1", "Unsupported proxy scheme for 'gopher://***@proxy:1'"},
      {"http://user:secret@[::1", "Unsupported proxy syntax in 'http://***@[::1'"},
      {"user:secret@proxy:99999", "Unsupported proxy syntax in '***@proxy:99999'"},
      {"http://user:" + std::string(300, 's') + "@proxy:99999",
       "Unsupported proxy syntax in 'http://***"},
  };
  for (const auto& c : cases) {
    TransportSettings settings;
    settings.proxy = c.proxy;
    auto transport = makeTransport(settings);
    auto r = Client(*transport).send({"GET", "https://login.example/token_key", {}, ""});
    ASSERT_FALSE(r.ok()) << c.proxy;
    EXPECT_EQ(r.error().text(), "Get \"https://login.example/token_key\": " + c.cause) << c.proxy;
  }
}

TEST(TransportSettingsTest, FromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    TransportSettings want;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"HTTPS_PROXY", "http://a:1"}, {"https_proxy", "http://b:2"}}, {"http://a:1", "", "", ""}},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://b:2"}}, {"http://b:2", "", "", ""}},
      {{{"no_proxy", "x.example"}, {"NO_PROXY", ""}}, {"", "x.example", "", ""}},
      {{{"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}, {"http_proxy", "http://c:3"}},
       {"", "", "/ca.pem", "/certs"}},
  };
  for (const auto& c : cases) {
    const auto got =
        transportSettingsFrom([&c](const std::string& name) -> std::optional<std::string> {
          const auto it = c.env.find(name);
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        });
    EXPECT_EQ(got.proxy, c.want.proxy);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
    EXPECT_EQ(got.caFile, c.want.caFile);
    EXPECT_EQ(got.caDir, c.want.caDir);
  }
}

}  // namespace
}  // namespace kestrel::platform::http
