// The program's transport, used directly, against the sandbox's servers:
// exchanges under way at once to one host that speaks HTTP/2 are streams of
// one connection, as the host counts them; on HTTP/1.1 they each get one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/http/cancellation.h"
#include "platform/http/transport.h"
#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

using namespace std::chrono_literals;
using platform::http::Cancellation;
using platform::http::Request;
using platform::http::Response;
using platform::http::Transport;
using Protocols = sandbox::HostSettings::Protocols;

const std::string kHost = "alpha.uaa.tarvex.example";
const std::string kUrl = "https://" + kHost + "/multiplexed";
constexpr int kConcurrent = 8;

class TransportMultiplexing : public SandboxTest {
 protected:
  std::unique_ptr<Transport> transport() const {
    return platform::http::makeTransport(
        platform::http::transportSettingsFrom([this](const std::string& name) {
          const auto it = env_.find(name);
          return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
        }));
  }

  // The host answers after `delay`, so that exchanges started together are
  // all under way at once.
  void answerAfter(std::chrono::milliseconds delay) {
    sandbox::Fault slow;
    slow.host = kHost;
    slow.path = "/multiplexed";
    slow.times = 0;
    slow.delay = delay;
    sandbox().addFault(slow);
  }

  void serve(Protocols protocols, std::chrono::milliseconds idleTimeout = 0ms) {
    sandbox().setHostSettings(kHost, {protocols, idleTimeout});
    sandbox().clearCounters();
  }

  sandbox::HostCounters counted() { return sandbox().counters()[kHost]; }
  std::uint64_t streams() {
    std::uint64_t total = 0;
    for (const std::uint64_t n : counted().http2Streams) total += n;
    return total;
  }

  // Makes `count` exchanges at once, each from a thread of its own, and
  // gives what each ended with.
  static std::vector<platform::Result<Response>> together(Transport& transport, int count,
                                                          Cancellation* cancellation = nullptr) {
    std::vector<std::optional<platform::Result<Response>>> results(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        Request request{"GET", kUrl, {}, {}};
        if (i == 0) request.cancellation = cancellation;
        results[i] = transport.exchange(request, std::nullopt);
      });
    }
    for (auto& thread : threads) thread.join();
    std::vector<platform::Result<Response>> out;
    for (auto& result : results) out.push_back(std::move(*result));
    return out;
  }

  // Waits for the host to close `count` connections for their idle time.
  // Not a bound on time: the limit only keeps a broken run from hanging.
  void awaitIdleClosed(std::uint64_t count) {
    for (int i = 0; i < 1000 && counted().idleClosed < count; ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(counted().idleClosed, count);
  }
};

void expectAnswered(const std::vector<platform::Result<Response>>& results,
                    const std::string& name) {
  for (const auto& result : results) {
    ASSERT_TRUE(result.ok()) << name << ": " << result.error().text();
    EXPECT_EQ(result->status, results.front()->status) << name;
    EXPECT_EQ(result->body, results.front()->body) << name;
  }
}

TEST_F(TransportMultiplexing, ExchangesAtOnceToAnHttp2HostShareOneConnection) {
  struct Case {
    const char* name;
    Protocols protocols;
  } cases[] = {
      {"h2 alone", Protocols::kHttp2Only},
      {"h2 or else http/1.1", Protocols::kHttp2OrHttp1},
  };
  answerAfter(500ms);
  for (const Case& c : cases) {
    serve(c.protocols);
    // A new transport: nothing is known of the host when all of them start.
    const auto results = together(*transport(), kConcurrent);
    expectAnswered(results, c.name);
    const sandbox::HostCounters host = counted();
    EXPECT_EQ(host.connections, 1u) << c.name;
    EXPECT_EQ(host.handshakes, 1u) << c.name;
    EXPECT_EQ(host.http2Streams, std::vector<std::uint64_t>{kConcurrent}) << c.name;
  }
}

TEST_F(TransportMultiplexing, ExchangesAtOnceToAnHttp1HostEachHaveAConnection) {
  answerAfter(1000ms);
  serve(Protocols::kHttp1);
  const auto results = together(*transport(), kConcurrent);
  expectAnswered(results, "http/1.1");
  const sandbox::HostCounters host = counted();
  // Side by side rather than one after another on one connection; how many
  // depends on how soon the first answers come back.
  EXPECT_GE(host.connections, 2u);
  EXPECT_LE(host.connections, static_cast<std::uint64_t>(kConcurrent));
  EXPECT_EQ(host.handshakes, host.connections);
  EXPECT_TRUE(host.http2Streams.empty());
  EXPECT_EQ(sandbox().requests().size(), static_cast<std::size_t>(kConcurrent));
}

// A connection the host gave up with a GOAWAY takes no new stream: the
// exchanges after it go out, each once, on a new connection.
TEST_F(TransportMultiplexing, AConnectionEndedByGoawayTakesNoNewStream) {
  serve(Protocols::kHttp2Only, 300ms);
  const auto first = transport();
  expectAnswered(together(*first, 1), "before the GOAWAY");
  awaitIdleClosed(1);
  sandbox().clearRequests();
  answerAfter(300ms);
  expectAnswered(together(*first, kConcurrent), "after the GOAWAY");
  const sandbox::HostCounters host = counted();
  EXPECT_EQ(host.connections, 2u);
  EXPECT_EQ(host.http2Streams, (std::vector<std::uint64_t>{1, kConcurrent}));
  EXPECT_EQ(sandbox().requests().size(), static_cast<std::size_t>(kConcurrent));
}

// One exchange of several on a connection is cancelled while its answer is
// awaited: it alone ends, at once, and the connection carries the others on.
TEST_F(TransportMultiplexing, ACancelledStreamLeavesTheOthersOnTheConnection) {
  serve(Protocols::kHttp2Only);
  answerAfter(1500ms);
  const auto shared = transport();
  Cancellation cancellation;
  // Once every stream is open, so that the one cancelled is under way.
  std::thread canceller([&] {
    for (int i = 0; i < 1000 && streams() < kConcurrent; ++i) std::this_thread::sleep_for(10ms);
    cancellation.cancel();
  });
  const auto results = together(*shared, kConcurrent, &cancellation);
  canceller.join();
  ASSERT_FALSE(results.front().ok());
  EXPECT_EQ(results.front().error().text(), "cancelled");
  expectAnswered({results.begin() + 1, results.end()}, "the others");
  const sandbox::HostCounters host = counted();
  EXPECT_EQ(host.connections, 1u);
  EXPECT_EQ(host.http2Streams, std::vector<std::uint64_t>{kConcurrent});
}

}  // namespace
}  // namespace kestrel::e2e
