/*
 * Each accepted connection gets a thread that peeks at the first byte, takes TLS to the proxy if
 * it is offered, and answers requests until a CONNECT turns the connection into a tunnel. The
 * tunnel runs a second handshake, whose callbacks fetch the certificate context from the hooks and
 * pick HTTP/1 or HTTP/2, and then serves requests until the client leaves, a reply ends it or its
 * idle time runs out. `mutex_` guards the stop flag, the socket set, the thread count and the set
 * of prepared contexts. `changed_` wakes both paused replies and stop().
 */
#include "proxy_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "ascii.h"
#include "delay_line.h"
#include "http2_connection.h"
#include "watched_stream.h"

namespace kestrel::sandbox {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::uint64_t kBodyLimit = 256ull << 20;  // whole seeds may arrive at /_sandbox/reset
constexpr std::uint32_t kHeaderLimit = 64 << 10;

// The host a tunnel was opened to, for the handshake's callbacks: the SNI
// callback reads it when the client sends no server name.
struct TunnelInfo {
  std::string host;
  HostSettings::Protocols protocols = HostSettings::Protocols::kHttp1;
};

// Asio keeps its own pointer in the SSL object's app data, so ours goes into
// an ex-data slot of its own.
int tunnelInfoSlot() {
  // Being a function-local static, the slot is allocated once, even when several handshakes get
  // here together.
  static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

// Strips the port and lowers the case: "Alpha.example:443" gives "alpha.example", and "[::1]:443"
// gives "::1". A target without a colon is kept whole, because rfind() then returns npos.
std::string hostOf(const std::string& target) {
  if (!target.empty() && target.front() == '[') {
    return asciiLower(target.substr(1, target.find(']') - 1));
  }
  return asciiLower(target.substr(0, target.rfind(':')));
}

// `headerRead` runs once the request's header has been read whole.
template <class Stream>
bool readRequest(Stream& stream, boost::beast::flat_buffer& buffer, HttpRequest& request,
                 const std::function<void()>& headerRead = nullptr) {
  http::request_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  parser.header_limit(kHeaderLimit);
  boost::system::error_code ec;
  // Header and body are read in two steps so that `headerRead` can run between them; serveHttp1()
  // uses it to lift the idle deadline before a slow body arrives.
  http::read_header(stream, buffer, parser, ec);
  if (ec) return false;
  if (headerRead) headerRead();
  // A CONNECT request has no content, whatever length a client (wine's
  // WinHTTP copies the tunnelled request's headers) claims for it.
  if (parser.get().method() != http::verb::connect && !parser.is_done()) {
    http::read(stream, buffer, parser, ec);
    if (ec) return false;
  }
  request = parser.release();
  return true;
}

// Whether the client opens with a TLS handshake record rather than an HTTP
// request line; nothing is consumed.
template <class Socket>
bool opensWithTls(Socket& socket) {
  constexpr unsigned char kHandshakeRecord = 0x16;
  unsigned char first = 0;
  boost::system::error_code ec;
  // Blocks until the client sends something. Peeking leaves the byte in the socket, where the TLS
  // handshake or the HTTP parser needs to find it. An error counts as "not TLS", and the request
  // read that follows then fails by itself.
  const std::size_t n = socket.receive(asio::buffer(&first, 1), Socket::message_peek, ec);
  return !ec && n == 1 && first == kHandshakeRecord;
}

bool negotiatedHttp2(SSL* ssl) {
  const unsigned char* name = nullptr;
  unsigned int size = 0;
  SSL_get0_alpn_selected(ssl, &name, &size);
  // `name` stays null when no protocol was agreed; the view is then empty and the connection
  // counts as HTTP/1.
  return std::string_view(reinterpret_cast<const char*>(name), name ? size : 0) == "h2";
}

// An HTTP/2 connection's bytes: the tunnel's TLS stream over a socket whose
// reads a deadline or a ring ends early.
template <class Tls, class Watched>
class TunnelChannel final : public Http2Channel {
 public:
  TunnelChannel(Tls& tls, Watched& watched) : tls_(tls), watched_(watched) {}

  Read read(std::uint8_t* out, std::size_t size, std::size_t& got,
            std::optional<SteadyTime> deadline) override {
    // Set anew for each read, so a nullopt also clears the deadline of the read before.
    watched_.setDeadline(deadline);
    boost::system::error_code ec;
    got = tls_.read_some(asio::buffer(out, size), ec);
    if (!ec) return Read::kData;
    // The watched stream reports a ring and a passed deadline as error codes of their own.
    // Whatever else fails, an orderly close by the client included, counts as closed.
    if (ec == asio::error::interrupted) return Read::kRung;
    if (ec == asio::error::timed_out) return Read::kDeadline;
    return Read::kClosed;
  }

  bool write(const std::uint8_t* data, std::size_t size) override {
    boost::system::error_code ec;
    asio::write(tls_, asio::buffer(data, size), ec);
    return !ec;
  }

  void ring() override { watched_.ring(); }

 private:
  Tls& tls_;
  Watched& watched_;
};

HttpResponse plainAnswer(const HttpRequest& request, http::status status, std::string text) {
  HttpResponse response = answer(request, status, std::move(text), "text/plain");
  // Makes send() return false, so the connection ends after this answer.
  response.keep_alive(false);
  return response;
}

}  // namespace

ProxyServer::ProxyServer(ServerHooks& hooks)
    : hooks_(hooks),
      acceptor_(io_),
      tls_(asio::ssl::context::tls_server),
      proxyTls_(asio::ssl::context::tls_server) {
  // Neither context is given a certificate here: the server name callbacks swap in a context from
  // the hooks during the handshake. They are static functions, so `this` travels as their
  // argument.
  SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_tlsext_servername_callback(tls_.native_handle(), &ProxyServer::onServerName);
  SSL_CTX_set_tlsext_servername_arg(tls_.native_handle(), this);
  // The certificate comes from the hooks at the handshake, as the tunnels'
  // do: OpenSSL calls this with or without a server name from the client.
  SSL_CTX_set_min_proto_version(proxyTls_.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_tlsext_servername_callback(proxyTls_.native_handle(),
                                         &ProxyServer::onProxyServerName);
  SSL_CTX_set_tlsext_servername_arg(proxyTls_.native_handle(), this);
  SSL_CTX_set_alpn_select_cb(tls_.native_handle(), &ProxyServer::onProtocols, nullptr);
}

// Serving threads use the members, so they must have ended before those are destroyed. After an
// explicit stop() this call returns at once.
ProxyServer::~ProxyServer() { stop(); }

std::string ProxyServer::listen(std::uint16_t port) {
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol(), ec);
  // Each step runs only if the ones before it worked, so `ec` still holds the first failure when
  // the error text is built.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
  // Read back from the socket because `port` may be 0, in which case the system has picked the
  // number.
  port_ = acceptor_.local_endpoint().port();
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return "";
}

void ProxyServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Shutting a socket down wakes a thread blocked on it, while its descriptor stays open until
    // its owner closes it.
    if (acceptor_.is_open()) ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    for (int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // The accept thread must be gone before the count is waited on, since it is the one that raises
  // it.
  if (acceptThread_.joinable()) acceptThread_.join();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return serving_ == 0; });
}

void ProxyServer::acceptLoop() {
  for (;;) {
    tcp::socket socket(io_);
    boost::system::error_code ec;
    acceptor_.accept(socket, ec);
    // `stopping_` is checked under the lock that stop() sets it with. A connection accepted at
    // that moment is either in the set before stop() walks it or dropped here.
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (ec) continue;
    // Without this, small writes such as the pieces of a trickled body could be held back and sent
    // together.
    socket.set_option(tcp::no_delay(true), ec);
    openSockets_.insert(socket.native_handle());
    // Counted before the thread starts, so stop() cannot see zero while a thread is about to run.
    ++serving_;
    // The socket must be gone before the count drops: stop() may destroy the
    // io_context it belongs to as soon as the count reaches zero.
    auto owned = std::make_unique<tcp::socket>(std::move(socket));
    std::thread([this, owned = std::move(owned)]() mutable {
      int fd = owned->native_handle();
      serveClient(*owned);
      owned.reset();
      std::lock_guard lock(mutex_);
      openSockets_.erase(fd);
      --serving_;
      // Notified with the lock still held: otherwise stop() could see zero, return and let the
      // condition variable be destroyed before this call was done with it.
      changed_.notify_all();
    }).detach();
  }
}

bool ProxyServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // The predicate matters because each connection that ends also notifies `changed_`; without it
  // such a wake-up would cut the delay short.
  return !changed_.wait_for(lock, delay, [this] { return stopping_; });
}

// Returns whether the connection may carry another request. The faults are tried in a fixed order:
// the delay, a drop before the headers, trickling, then the faults that cut the body. A reply that
// trickles therefore ignores truncation, stalls and a drop after the headers.
template <class Stream>
bool ProxyServer::send(Stream& stream, Reply& reply) {
  boost::system::error_code ec;
  if (reply.delay.count() > 0) pause(reply.delay);
  if (reply.drop == Fault::Drop::kBeforeHeaders) return false;
  HttpResponse& response = reply.response;
  if (reply.trickleEvery.count() > 0) {
    http::response_serializer<http::string_body> serializer(response);
    http::write_header(stream, serializer, ec);
    const std::string& body = response.body();
    // At least one byte, as a piece of 0 would never move `at` forward. With pieces of 4, a body
    // of 10 bytes goes out as 4, 4 and 2.
    const std::size_t piece = std::max<std::size_t>(reply.trickleBytes, 1);
    for (std::size_t at = 0; at < body.size(); at += piece) {
      // Waits before every piece, the first included. `ec` here is the result of the header or of
      // the previous piece; that of the last piece is checked after the loop.
      if (ec || !pause(reply.trickleEvery)) return false;
      asio::write(stream, asio::buffer(body.data() + at, std::min(piece, body.size() - at)), ec);
    }
    return !ec && response.keep_alive();
  }
  if (reply.drop == Fault::Drop::kAfterHeaders || reply.truncateBody ||
      reply.stallAfterHeaders.count() > 0) {
    http::response_serializer<http::string_body> serializer(response);
    http::write_header(stream, serializer, ec);
    if (!ec && reply.truncateBody) {
      // Half rounded down: 5 bytes of an 11-byte body.
      asio::write(stream, asio::buffer(response.body().data(), response.body().size() / 2), ec);
    }
    if (!ec && reply.stallAfterHeaders.count() > 0) pause(reply.stallAfterHeaders);
    // The body was not sent whole, so the connection cannot be used for another response.
    return false;
  }
  http::write(stream, response, ec);
  return !ec && response.keep_alive();
}

void ProxyServer::serveClient(tcp::socket& socket) {
  // Read once per connection, so a later change of the delay does not touch the ones already open.
  const std::chrono::milliseconds delay(linkDelayMs_.load());
  if (delay.count() <= 0) {
    serve(socket);
    return;
  }
  // The server speaks to one end of a socket pair; the delay line carries
  // the bytes between the other end and the client.
  asio::local::stream_protocol::socket inner(io_);
  asio::local::stream_protocol::socket relayed(io_);
  boost::system::error_code ec;
  asio::local::connect_pair(inner, relayed, ec);
  if (ec) return;
  // Declared after both sockets and so destroyed before them: the descriptors it was given are
  // still open while it winds down.
  DelayLine line(socket.native_handle(), relayed.native_handle(), delay);
  serve(inner);
}

template <class Socket>
void ProxyServer::serve(Socket& socket) {
  if (opensWithTls(socket)) {
    // The TLS stream only refers to the socket, which is why the shutdown below can still use it
    // after the stream is gone.
    asio::ssl::stream<Socket&> tls(socket, proxyTls_);
    boost::system::error_code ec;
    tls.handshake(asio::ssl::stream_base::server, ec);
    if (!ec) serveRequests(tls);
  } else {
    serveRequests(socket);
  }
  boost::system::error_code ignored;
  socket.shutdown(Socket::shutdown_both, ignored);
}

template <class Stream>
void ProxyServer::serveRequests(Stream& stream) {
  // Kept across requests, because a read may take in more than one message. Bytes that follow a
  // CONNECT header are passed on to the tunnel in it.
  boost::beast::flat_buffer buffer;
  HttpRequest request;
  while (readRequest(stream, buffer, request)) {
    if (request.method() == http::verb::connect) {
      tunnel(stream, buffer, std::string(request.target()));
      // What the tunnel leaves on this stream is not HTTP to the proxy, so no further request is
      // looked for.
      break;
    }
    std::string_view target(request.target().data(), request.target().size());
    Reply reply;
    if (target.starts_with("/_sandbox/")) {
      reply.response = hooks_.control(request);
    } else if (target.starts_with("http://") || target.starts_with("https://")) {
      // Plain proxying would reach the world; the sandbox serves tunnels only.
      reply.response = plainAnswer(request, http::status::bad_gateway,
                                   "kestrel-sandbox: only CONNECT tunnels are served\n");
    } else {
      reply.response = plainAnswer(request, http::status::not_found,
                                   "kestrel-sandbox: the control API lives under /_sandbox/\n");
    }
    if (!send(stream, reply)) break;
  }
}

// Over a plain connection or one with TLS to the proxy: the tunnel's own
// TLS then runs inside the proxy's.
template <class Stream>
void ProxyServer::tunnel(Stream& socket, boost::beast::flat_buffer& buffer,
                         const std::string& target) {
  // The SSL object gets a pointer to this local, so it has to be declared before the TLS stream
  // and outlive it.
  TunnelInfo info{hostOf(target)};
  // Reported before the routing check, so refused hosts are counted as connections too.
  hooks_.tunnelOpened(info.host);
  const HostSettings settings = hooks_.hostSettingsFor(info.host);
  info.protocols = settings.protocols.value_or(HostSettings::Protocols::kHttp1);
  boost::system::error_code ec;
  if (!hooks_.routable(info.host)) {
    HttpRequest request(http::verb::connect, target, 11);
    HttpResponse refusal = plainAnswer(request, http::status::bad_gateway,
                                       "kestrel-sandbox: no route to " + info.host + "\n");
    http::write(socket, refusal, ec);
    return;
  }
  static const std::string kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
  asio::write(socket, asio::buffer(kEstablished), ec);
  if (ec) return;

  WatchedStream<Stream> watched(socket);
  asio::ssl::stream<WatchedStream<Stream>&> tls(watched, tls_);
  // Must come before the handshake, whose callbacks read the slot.
  SSL_set_ex_data(tls.native_handle(), tunnelInfoSlot(), &info);
  // A client may send its first TLS bytes right behind the CONNECT header. They are already in
  // `buffer`, and the handshake would wait for them in vain if they were not handed over.
  tls.handshake(asio::ssl::stream_base::server, buffer.data(), ec);
  // Emptied because serveHttp1() reuses the buffer for decrypted bytes.
  buffer.consume(buffer.size());
  if (ec) return;
  const char* sni = SSL_get_servername(tls.native_handle(), TLSEXT_NAMETYPE_host_name);
  // The handshake is counted under the name the client asked for, but the requests below go by the
  // host of the CONNECT.
  hooks_.handshakeDone(sni ? asciiLower(sni) : info.host,
                       SSL_session_reused(tls.native_handle()) == 1);

  bool idle = false;
  if (negotiatedHttp2(tls.native_handle())) {
    idle = serveHttp2(tls, watched, info.host, settings.idleTimeout);
  } else if (info.protocols != HostSettings::Protocols::kHttp2Only) {
    idle = serveHttp1(tls, watched, buffer, info.host, settings.idleTimeout);
  }
  if (!idle) return;
  hooks_.idleClosed(info.host);
  // The close is announced (close_notify) but not waited for.
  watched.setDeadline(std::chrono::steady_clock::now());
  tls.shutdown(ec);
}

template <class Tls, class Watched>
bool ProxyServer::serveHttp1(Tls& tls, Watched& watched, boost::beast::flat_buffer& buffer,
                             const std::string& host, std::chrono::milliseconds idleTimeout) {
  // Ends the idle time once a header is complete, so neither a slow body nor a delayed reply
  // counts as idle.
  const auto headerRead = [&watched] { watched.setDeadline(std::nullopt); };
  HttpRequest request;
  for (;;) {
    // Each round starts a new deadline; an idle time of 0 sets none. It covers the whole header,
    // so one still unfinished at the deadline counts as idle.
    if (idleTimeout.count() > 0)
      watched.setDeadline(std::chrono::steady_clock::now() + idleTimeout);
    // A failed read may also mean a closed connection or a malformed request; expired() tells the
    // deadline from those.
    if (!readRequest(tls, buffer, request, headerRead)) return watched.expired();
    Reply reply = hooks_.answer(host, request);
    if (!send(tls, reply)) return false;
  }
}

template <class Tls, class Watched>
bool ProxyServer::serveHttp2(Tls& tls, Watched& watched, const std::string& host,
                             std::chrono::milliseconds idleTimeout) {
  // The channel's ring() depends on this, so the connection is given up if it fails.
  if (!watched.enableRing()) return false;
  TunnelChannel<Tls, Watched> channel(tls, watched);
  Http2Handlers handlers;
  handlers.answer = [this, &host](HttpRequest& request) { return hooks_.answer(host, request); };
  handlers.streamOpened = hooks_.http2Opened(host);
  // Qualified to reach the free function; the bare name would find this member.
  return sandbox::serveHttp2(channel, handlers, idleTimeout) == Http2Ending::kIdle;
}

int ProxyServer::onProxyServerName(SSL* ssl, int* alert, void* arg) {
  auto* self = static_cast<ProxyServer*>(arg);
  SSL_CTX* ctx = self->hooks_.proxyTlsContext();
  if (!ctx) {
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  SSL_set_SSL_CTX(ssl, ctx);
  return SSL_TLSEXT_ERR_OK;
}

int ProxyServer::onServerName(SSL* ssl, int* alert, void* arg) {
  auto* self = static_cast<ProxyServer*>(arg);
  auto* info = static_cast<TunnelInfo*>(SSL_get_ex_data(ssl, tunnelInfoSlot()));
  const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  // The client's server name wins over the tunnel's host. After a CONNECT to "alpha.example:443"
  // without a server name, the context is the one for "alpha.example".
  std::string host = sni ? asciiLower(sni) : info ? info->host : "";
  SSL_CTX* ctx = self->hooks_.tlsContext(host);
  if (!ctx) {
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  {
    // The protocol is chosen by the context the handshake ends with.
    std::lock_guard lock(self->mutex_);
    // The hooks may return the same context for many handshakes, on several threads; insert()
    // reports true only the first time, so the callback is set once.
    if (self->protocolChoosers_.insert(ctx).second) {
      SSL_CTX_set_alpn_select_cb(ctx, &ProxyServer::onProtocols, nullptr);
    }
  }
  SSL_set_SSL_CTX(ssl, ctx);
  return SSL_TLSEXT_ERR_OK;
}

int ProxyServer::onProtocols(SSL* ssl, const unsigned char** out, unsigned char* outSize,
                             const unsigned char* in, unsigned int inSize, void*) {
  // The list format puts a length byte before each name, and the order is the server's preference.
  // The arrays are static because the chosen name can point into them after the return.
  static constexpr unsigned char kHttp2OrHttp1[] = "\x02h2\x08http/1.1";
  static constexpr unsigned char kHttp2[] = "\x02h2";
  auto* info = static_cast<TunnelInfo*>(SSL_get_ex_data(ssl, tunnelInfoSlot()));
  const auto protocols = info ? info->protocols : HostSettings::Protocols::kHttp1;
  // NOACK carries on without a protocol, and the tunnel then speaks HTTP/1.
  if (protocols == HostSettings::Protocols::kHttp1) return SSL_TLSEXT_ERR_NOACK;
  const bool only = protocols == HostSettings::Protocols::kHttp2Only;
  const unsigned char* offered = only ? kHttp2 : kHttp2OrHttp1;
  // Leaves out the literal's closing null: 3 bytes for `kHttp2`, 12 for the longer list.
  const unsigned int offeredSize = only ? sizeof kHttp2 - 1 : sizeof kHttp2OrHttp1 - 1;
  unsigned char* chosen = nullptr;
  // The result has to be checked, because `chosen` is filled with a fallback even when the lists
  // have nothing in common.
  if (SSL_select_next_proto(&chosen, outSize, offered, offeredSize, in, inSize) ==
      OPENSSL_NPN_NEGOTIATED) {
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
  }
  // With no common protocol, an HTTP/2-only host fails the handshake, while others fall back to
  // HTTP/1.
  return only ? SSL_TLSEXT_ERR_ALERT_FATAL : SSL_TLSEXT_ERR_NOACK;
}

}  // namespace kestrel::sandbox
