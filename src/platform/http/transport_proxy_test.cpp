// The transport's use of an https proxy: CONNECT to the proxy for every
// host not listed as reached directly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/http/client.h"
#include "platform/http/transport.h"
#include "tls_test_server.h"

namespace kestrel::platform::http {
namespace {

using testing::TlsTestServer;

// A plain CONNECT proxy on loopback that sends every tunnel to one port of
// 127.0.0.1 and records the CONNECT targets it was asked for.
class ConnectProxy {
 public:
  explicit ConnectProxy(int targetPort) : targetPort_(targetPort) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero, so the kernel picks a free one; getsockname below reads it back
    // for url().
    bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listenFd_, 8);
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the constructor body, once every member exists, because the thread uses mutex_
    // and tunnels_, which are declared after acceptor_. A client that connects before the first
    // accept waits in the listen backlog.
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        tunnels_.emplace_back([this, fd] { tunnel(fd); });
      }
    });
  }

  ~ConnectProxy() {
    // Wakes the acceptor out of its blocking accept, which then fails and ends the loop. The
    // acceptor is joined before the tunnels, so nothing can still append to tunnels_ while the
    // last loop walks it without the lock.
    shutdown(listenFd_, SHUT_RDWR);
    close(listenFd_);
    acceptor_.join();
    stopping_ = true;
    for (auto& t : tunnels_) t.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() const {
    // Returns a copy made under the lock, since tunnel threads may be appending.
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  void tunnel(int client) {
    // Read one byte at a time so that nothing past the blank line is consumed; whatever follows
    // the request head belongs to the tunnel and must be left for pump().
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) head += c;
    {
      // Recorded before the 200 goes out, so a client that got its tunnel finds the request line
      // already in targets().
      std::lock_guard lock(mutex_);
      targets_.push_back(head.substr(0, head.find("\r\n")));
    }
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The host and port in the CONNECT line are ignored, which lets a name that does not resolve
    // still reach the test server.
    addr.sin_port = htons(static_cast<uint16_t>(targetPort_));
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
      pump(client, server);
    }
    close(server);
    close(client);
  }

  void pump(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[8192];
    while (!stopping_) {
      // The 100 ms timeout bounds how long an idle tunnel takes to notice stopping_ and let the
      // destructor join it.
      if (poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        // End of stream or an error on either side ends the whole tunnel; tunnel() then closes
        // both sockets.
        if (n <= 0) return;
        // 1 - i picks the opposite end: bytes from a go to b and the reverse. MSG_NOSIGNAL turns a
        // write to a closed peer into an error instead of a SIGPIPE that would kill the test
        // process.
        send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
  }

  int targetPort_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> tunnels_;
  std::vector<std::string> targets_;
};

TlsTestServer::Reply hello(const TlsTestServer::Received& r) {
  return {200, {}, "via " + r.target};
}

TEST(TransportProxyTest, TunnelsThroughTheProxyUnlessTheHostIsDirect) {
  TlsTestServer server(hello, "DNS:login.proxied.test,IP:127.0.0.1");
  ConnectProxy proxy(server.port());
  const std::string port = std::to_string(server.port());
  const std::string named = "https://login.proxied.test:" + port + "/token_key";

  struct Case {
    std::string name;
    std::string noProxy;
    std::string url;
    std::string error;  // empty: answered
    // CONNECT requests this case alone should add. In the direct case the failed lookup shows as
    // well that the client tried the name itself.
    std::size_t tunnels;
  };
  const Case cases[] = {
      {"named host through the proxy", "", named, "", 1},
      {"other host listed as direct", "zones.example", named, "", 1},
      {"host listed as direct", "proxied.test", named,
       "Get \"" + named + "\": Could not resolve host: login.proxied.test", 0},
      {"loopback never through the proxy", "", server.url("/x"), "", 0},
  };
  // The proxy is shared and its list only grows, so each case is measured against the previous
  // size: the totals run 1, 2, 2, 2, giving differences of 1, 1, 0, 0.
  std::size_t before = 0;
  for (const auto& c : cases) {
    TransportSettings settings;
    settings.proxy = proxy.url();
    settings.noProxy = c.noProxy;
    settings.caFile = server.caFile();
    auto transport = makeTransport(settings);
    auto r = Client(*transport).send({"GET", c.url, {}, ""});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
      // rfind from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(r->body.rfind("via /", 0), 0u) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
    const auto targets = proxy.targets();
    EXPECT_EQ(targets.size() - before, c.tunnels) << c.name;
    if (c.tunnels == 1) {
      EXPECT_EQ(targets.back(), "CONNECT login.proxied.test:" + port + " HTTP/1.1") << c.name;
    }
    before = targets.size();
  }
}

}  // namespace
}  // namespace kestrel::platform::http
