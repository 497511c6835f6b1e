// The listening side: an HTTP proxy on loopback that terminates the TLS of
// every CONNECT tunnel itself and hands each request inside to the sandbox.
// Requests sent to the proxy directly are the control API's. A client may
// also speak TLS to the proxy itself, on the same port (the first byte
// tells): the proxy then shows a certificate for 127.0.0.1.
//
// One thread accepts, one thread serves each connection with blocking I/O:
// clients keep few connections, and a connection's requests are answered in
// order anyway.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http_exchange.h"
#include "reply.h"
#include "sandbox.h"

namespace kestrel::sandbox {

// What the server asks of the rest of the sandbox; called from the serving
// threads.
class ServerHooks {
 public:
  virtual ~ServerHooks() = default;
  virtual bool routable(const std::string& host) = 0;
  // The context for a handshake with `host`, or nullptr to fail it.
  virtual SSL_CTX* tlsContext(const std::string& host) = 0;
  // The context for a client's handshake with the proxy itself.
  virtual SSL_CTX* proxyTlsContext() = 0;
  virtual void tunnelOpened(const std::string& host) = 0;
  // `resumed`: the client resumed an earlier session instead of a full handshake.
  virtual void handshakeDone(const std::string& host, bool resumed) = 0;
  virtual Reply answer(const std::string& host, HttpRequest& request) = 0;
  virtual HttpResponse control(HttpRequest& request) = 0;
  // The host's settings for a connection being set up, `protocols` always set.
  virtual HostSettings hostSettingsFor(const std::string& host) = 0;
  // A connection to `host` speaks HTTP/2; the function counts one stream of
  // it, from that connection's thread.
  virtual std::function<void()> http2Opened(const std::string& host) = 0;
  // The server closed a connection to `host` that stayed idle too long.
  virtual void idleClosed(const std::string& host) = 0;
};

class ProxyServer {
 public:
  explicit ProxyServer(ServerHooks& hooks);
  ~ProxyServer();

  // Binds 127.0.0.1:port (0: any free port) and starts accepting. Returns an
  // error text, empty on success.
  std::string listen(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  // From now on, every chunk between a newly accepted client and the server
  // is handed on this long after it arrived, both ways (see delay_line.h).
  void setLinkDelay(std::chrono::milliseconds delay) { linkDelayMs_ = delay.count(); }
  // Closes the listener and every connection, and waits for their threads.
  void stop();

 private:
  void acceptLoop();
  void serveClient(boost::asio::ip::tcp::socket& socket);
  template <class Socket>
  void serve(Socket& socket);
  template <class Stream>
  void serveRequests(Stream& stream);
  template <class Stream>
  void tunnel(Stream& stream, boost::beast::flat_buffer& buffer, const std::string& target);
  // The requests of one tunnel after its handshake; true when the server
  // ended it for its idle time.
  template <class Tls, class Watched>
  bool serveHttp1(Tls& tls, Watched& watched, boost::beast::flat_buffer& buffer,
                  const std::string& host, std::chrono::milliseconds idleTimeout);
  template <class Tls, class Watched>
  bool serveHttp2(Tls& tls, Watched& watched, const std::string& host,
                  std::chrono::milliseconds idleTimeout);
  template <class Stream>
  bool send(Stream& stream, Reply& reply);
  // Waits `delay`, or less when the server stops; false then.
  bool pause(std::chrono::milliseconds delay);
  static int onServerName(SSL* ssl, int* alert, void* arg);
  static int onProxyServerName(SSL* ssl, int* alert, void* arg);
  static int onProtocols(SSL* ssl, const unsigned char** out, unsigned char* outSize,
                         const unsigned char* in, unsigned int inSize, void* arg);

  ServerHooks& hooks_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ssl::context tls_;
  boost::asio::ssl::context proxyTls_;
  std::uint16_t port_ = 0;
  std::atomic<long long> linkDelayMs_{0};
  std::thread acceptThread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::set<int> openSockets_;
  int serving_ = 0;
  std::set<SSL_CTX*> protocolChoosers_;  // contexts that choose by onProtocols
};

}  // namespace kestrel::sandbox
