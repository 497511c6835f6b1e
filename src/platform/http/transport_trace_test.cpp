// What the transport tells its observer of each exchange, against a real TLS
// server on loopback, through the Client as the program uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "platform/http/transport.h"
#include "tls_test_server.h"

namespace kestrel::platform::http {
namespace {

using testing::TlsTestServer;

TlsTestServer::Reply route(const TlsTestServer::Received& r) {
  if (r.target.rfind("/redirect", 0) == 0) {
    return {
        302, {{"Location", "/landed?code=c0de-9&x=1"}, {"Set-Cookie", "sid=cookie-9"}}, "moved"};
  }
  if (r.target == "/cut") return {200, {{"X-Kind", "cut"}}, "0123456789abcdefghij", false, 8};
  if (r.target == "/vanish") {
    TlsTestServer::Reply gone;
    gone.closeWithoutReply = true;
    return gone;
  }
  return {200, {{"X-Answer", "fine"}}, "body of " + r.target};
}

class Recorder final : public ExchangeObserver {
 public:
  explicit Recorder(bool detail) : detail_(detail) {}
  bool wantsDetail() const override { return detail_; }
  void exchanged(const ExchangeRecord& record) override {
    const std::lock_guard guard(lock_);
    records.push_back(record);
  }
  std::vector<ExchangeRecord> records;

 private:
  bool detail_;
  std::mutex lock_;
};

std::string headerOf(const Headers& headers, std::string_view name) {
  return findHeader(headers, name).value_or("<none>");
}

class TransportTraceTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> tracedTransport(bool detail) {
    auto recorder = std::make_shared<Recorder>(detail);
    TransportSettings settings;
    settings.caFile = server_.caFile();
    transport_ = makeTransport(settings, recorder);
    return recorder;
  }
  platform::Result<Response> send(const std::string& path) {
    return Client(*transport_)
        .send({"GET", server_.url(path), {{"Authorization", "Bearer secret-token-9"}}, ""});
  }

  TlsTestServer server_{route};
  std::unique_ptr<Transport> transport_;
};

TEST_F(TransportTraceTest, OneRecordPerExchangeEachRedirectHopItsOwn) {
  auto recorder = tracedTransport(false);
  ASSERT_TRUE(send("/redirect?token=t0k3n-9#frag").ok());
  ASSERT_TRUE(send("/cut").ok());
  ASSERT_FALSE(send("/vanish").ok());

  const auto& r = recorder->records;
  ASSERT_EQ(r.size(), 4u);
  const struct {
    std::string url;
    int status;
    std::size_t bytes;
    std::string failure;
  } expected[] = {
      {server_.url("/redirect?token=***"), 302, 5, ""},
      {server_.url("/landed?code=***&x=1"), 200, 31, ""},
      {server_.url("/cut"), 200, 8, "transfer closed with 12 bytes remaining to read"},
      {server_.url("/vanish"), 0, 0, "Empty reply from server"},
  };
  for (std::size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].method, "GET");
    EXPECT_EQ(r[i].url, expected[i].url);
    EXPECT_EQ(r[i].status, expected[i].status);
    EXPECT_EQ(r[i].bytes, expected[i].bytes);
    EXPECT_EQ(r[i].failure, expected[i].failure);
    EXPECT_GT(r[i].totalMs, 0);
    EXPECT_FALSE(r[i].detail);
  }
}

TEST_F(TransportTraceTest, DetailShowsPhasesSessionReuseAndHeadersWithoutSecrets) {
  auto recorder = tracedTransport(true);
  ASSERT_TRUE(send("/redirect").ok());

  const auto& r = recorder->records;
  ASSERT_EQ(r.size(), 2u);
  ASSERT_TRUE(r[0].detail && r[1].detail);
  const ExchangeDetail& first = *r[0].detail;
  const ExchangeDetail& second = *r[1].detail;

  EXPECT_FALSE(first.reused);
  EXPECT_TRUE(second.reused);
  EXPECT_FALSE(first.openedAhead);
  EXPECT_FALSE(second.openedAhead);
  EXPECT_GT(first.connectMs, 0);
  EXPECT_GT(first.tlsMs, 0);
  EXPECT_GT(first.firstByteMs, 0);
  EXPECT_EQ(second.tlsMs, 0);
  EXPECT_EQ(second.nameLookupMs, 0);
  EXPECT_EQ(second.connectMs, 0);
  EXPECT_EQ(first.proxyConnectMs, 0);
  EXPECT_EQ(first.tlsVersion.rfind("TLSv1.", 0), 0u) << first.tlsVersion;
  EXPECT_NE(first.tlsCipher, "");
  EXPECT_EQ(second.tlsVersion, first.tlsVersion);
  EXPECT_EQ(first.httpVersion, "1.1");
  EXPECT_EQ(first.proxy, "direct");
  EXPECT_EQ(first.proxyReason, "no proxy set");
  EXPECT_EQ(first.proxyStatus, 0);
  EXPECT_EQ(first.redirectTo, server_.url("/landed?code=***&x=1"));
  EXPECT_EQ(second.redirectTo, "");

  EXPECT_EQ(headerOf(first.requestHeaders, "Authorization"), "***");
  EXPECT_EQ(headerOf(first.requestHeaders, "Host"), "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(headerOf(first.requestHeaders, "User-Agent"), "kestrel");
  EXPECT_EQ(headerOf(first.responseHeaders, "Location"), "/landed?code=***&x=1");
  EXPECT_EQ(headerOf(first.responseHeaders, "Set-Cookie"), "***");
  EXPECT_EQ(headerOf(second.responseHeaders, "X-Answer"), "fine");
  EXPECT_EQ(headerOf(second.requestHeaders, "Authorization"), "***");
  for (const auto& record : r) {
    for (const auto* list : {&record.detail->requestHeaders, &record.detail->responseHeaders}) {
      for (const auto& h : *list) {
        EXPECT_EQ(h.value.find("secret-token-9"), std::string::npos) << h.name;
        EXPECT_EQ(h.value.find("c0de-9"), std::string::npos) << h.name;
        EXPECT_EQ(h.value.find("cookie-9"), std::string::npos) << h.name;
      }
    }
  }
}

// A request claimed on a connection opened ahead says so: its phase times
// count from the opening, before the exchange's own start.
TEST_F(TransportTraceTest, AClaimedConnectionIsMarkedOpenedAhead) {
  auto recorder = tracedTransport(true);
  const Request request{"GET", server_.url("/ahead"), {}, ""};
  transport_->openAhead(request, std::nullopt);
  for (int i = 0; i < 20000 && server_.handshakes() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(server_.handshakes(), 1);
  ASSERT_TRUE(Client(*transport_).send(request).ok());
  ASSERT_EQ(recorder->records.size(), 1u);
  ASSERT_TRUE(recorder->records[0].detail);
  const ExchangeDetail& detail = *recorder->records[0].detail;
  EXPECT_TRUE(detail.openedAhead);
  EXPECT_FALSE(detail.reused);
  EXPECT_GT(detail.tlsMs, 0);
  EXPECT_EQ(server_.handshakes(), 1);
}

TEST_F(TransportTraceTest, AStartedExchangeIsRecordedTakenOrNot) {
  auto recorder = tracedTransport(false);
  {
    auto taken = Client(*transport_).start({"GET", server_.url("/taken"), {}, ""});
    auto dropped = Client(*transport_).start({"GET", server_.url("/dropped"), {}, ""});
    ASSERT_TRUE(taken.wait().ok());
  }
  auto& r = recorder->records;
  ASSERT_EQ(r.size(), 2u);
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.url > b.url; });
  EXPECT_EQ(r[0].url, server_.url("/taken"));
  EXPECT_EQ(r[1].url, server_.url("/dropped"));
  for (const auto& record : r) {
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.failure, "");
  }
}

TEST_F(TransportTraceTest, AnExchangeThatNeverStartsIsRecordedToo) {
  auto recorder = std::make_shared<Recorder>(true);
  TransportSettings settings;
  settings.caFile = "/nonexistent/ca.pem";
  auto transport = makeTransport(settings, recorder);
  ASSERT_FALSE(Client(*transport).send({"GET", server_.url("/x"), {}, ""}).ok());
  ASSERT_EQ(recorder->records.size(), 1u);
  EXPECT_EQ(recorder->records[0].status, 0);
  EXPECT_NE(recorder->records[0].failure, "");
  ASSERT_TRUE(recorder->records[0].detail);
  EXPECT_FALSE(recorder->records[0].detail->reused);
}

}  // namespace
}  // namespace kestrel::platform::http
