#include "delay_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

using namespace std::chrono_literals;

// A connected pair of stream sockets, closed at the end.
struct Pair {
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

std::string readToEnd(int fd) {
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
}

// The client talks to client.fd[0], the server to server.fd[0]; the line
// joins client.fd[1] and server.fd[1].
TEST(DelayLineTest, CarriesEveryByteBothWaysInOrderAndPassesEachClose) {
  const struct {
    const char* name;
    std::size_t upBytes;
    std::size_t downBytes;
  } rows[] = {
      {"nothing either way", 0, 0},
      {"a request and its answer", 300, 5000},
      {"more than the line holds at once, both ways", 9 << 20, 6 << 20},
  };
  for (const auto& row : rows) {
    Pair client, server;
    std::string up(row.upBytes, '\0'), down(row.downBytes, '\0');
    for (std::size_t i = 0; i < up.size(); ++i) up[i] = static_cast<char>(i * 7);
    for (std::size_t i = 0; i < down.size(); ++i) down[i] = static_cast<char>(i * 13);
    std::string receivedUp, receivedDown;
    {
      DelayLine line(client.fd[1], server.fd[1], 2ms);
      // Each side reads while it writes, as a socket pair without the line
      // would need as well.
      std::thread serverWrites([&] {
        writeAll(server.fd[0], down);
        ::shutdown(server.fd[0], SHUT_WR);
      });
      std::thread clientWrites([&] {
        writeAll(client.fd[0], up);
        ::shutdown(client.fd[0], SHUT_WR);
      });
      std::thread serverReads([&] { receivedUp = readToEnd(server.fd[0]); });
      receivedDown = readToEnd(client.fd[0]);
      serverReads.join();
      clientWrites.join();
      serverWrites.join();
    }
    EXPECT_TRUE(receivedUp == up) << row.name << ": " << receivedUp.size() << " bytes up";
    EXPECT_TRUE(receivedDown == down) << row.name << ": " << receivedDown.size() << " bytes down";
  }
}

// A server that closes while the client stays connected and silent: the
// client reads the last bytes and the close, and the line ends without
// waiting for the client to close.
TEST(DelayLineTest, TheServerClosingEndsTheLine) {
  Pair client, server;
  {
    DelayLine line(client.fd[1], server.fd[1], 1ms);
    writeAll(server.fd[0], "bye");
    ::shutdown(server.fd[0], SHUT_RDWR);
    EXPECT_EQ(readToEnd(client.fd[0]), "bye");
  }
  char byte = 0;
  EXPECT_EQ(::recv(client.fd[0], &byte, 1, MSG_DONTWAIT), 0) << "the client's side is closed";
}

class DelayedSandboxTest : public SandboxTest {
 protected:
  void TearDown() override { sandbox().setLinkDelay(0ms); }
};

// With the delay on, every kind of exchange answers as without it: tunnels,
// refused tunnels, handshakes, the control API and large bodies.
TEST_F(DelayedSandboxTest, AnswersAsWithoutTheDelay) {
  const std::string big(3 << 20, 'x');
  const std::vector<Call> calls = {
      {"GET", kAlpha + "/Users"},
      {"GET", "https://example.com/"},
      {"POST", kAlpha + "/oauth/token", {"Expect:"}, big},
      {"GET", kBeta + "/Users?startIndex=1&count=100"},
  };
  std::vector<Reply> direct;
  for (const Call& c : calls) direct.push_back(call(c));
  ASSERT_EQ(sandbox().reset(), "");
  sandbox().setLinkDelay(3ms);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    Reply delayed = call(calls[i]);
    EXPECT_EQ(delayed.code, direct[i].code) << calls[i].url;
    EXPECT_EQ(delayed.status, direct[i].status) << calls[i].url;
    EXPECT_EQ(delayed.connectStatus, direct[i].connectStatus) << calls[i].url;
    EXPECT_EQ(delayed.body, direct[i].body) << calls[i].url;
  }
  Call control{"GET", sandbox().proxyUrl() + "/_sandbox/counters"};
  control.viaProxy = false;
  Reply counters = call(control);
  EXPECT_EQ(counters.status, 200);
  EXPECT_EQ(counters.json().at("alpha.uaa.tarvex.example").at("fullHandshakes"), 2);
}

}  // namespace
}  // namespace kestrel::sandbox::testing
