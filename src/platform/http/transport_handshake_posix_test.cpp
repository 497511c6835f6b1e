// The handshake bound of the libcurl transport, against a peer that accepts
// the connection and never says anything.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/http/client.h"
#include "platform/http/transport.h"

namespace kestrel::platform::http {
namespace {

TEST(TransportHandshakeTest, AServerThatNeverCompletesTheHandshakeIsLeftAfterTenSeconds) {
  // Accepts the connection (the kernel does, from the backlog) and never
  // answers the TLS hello.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  auto transport = makeTransport(TransportSettings{});
  const auto started = std::chrono::steady_clock::now();
  auto r = Client(*transport).send({"GET", url, {}, ""});
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(listener);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Get \"" + url + "\": TLS handshake timed out after 10 s");
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(14));
}

}  // namespace
}  // namespace kestrel::platform::http
