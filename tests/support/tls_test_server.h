// A small HTTPS/1.1 server on 127.0.0.1 for transport tests: a self-signed
// certificate made on the spot, one thread per connection, keep-alive,
// canned replies from a handler, and a record of what it received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "test_keys.h"

namespace kestrel::testing {

// Accepts TLS connections on a loopback port and serves each on its own thread, which reads a
// request, records it, asks the handler for a reply and writes it, until a read fails, a reply
// ends the connection or the idle limit passes. The constructor returns with the socket already
// listening, so a client can connect at once. The threads share the open descriptors and the
// received requests under one mutex, while the counters and the stop flag are atomics. The handler
// runs on the connection threads without that mutex, so it may call received(), but must stand
// concurrent calls when several connections are open.
class TlsTestServer {
 public:
  using HeaderList = std::vector<std::pair<std::string, std::string>>;

  struct Received {
    std::string method;
    std::string target;
    HeaderList headers;
    std::string body;
    int connection = 0;  // which connection carried it, counted from 1

    // The first header of that name (exact case of curl's lines aside,
    // compared case-insensitively); empty when absent.
    std::optional<std::string> header(std::string_view name) const {
      for (const auto& [n, v] : headers) {
        if (platform::text::asciiEqualsIgnoringCase(n, name)) return v;
      }
      return std::nullopt;
    }
  };

  struct Reply {
    int status = 200;
    HeaderList headers;
    std::string body;
    bool chunked = false;  // one chunk instead of a Content-Length
    // Send only this many bytes of the body (or of the chunked stream) after
    // the headers, wait `holdOpen`, then close the connection.
    std::optional<std::size_t> cutAfter = std::nullopt;
    // Counts only together with `cutAfter`; a reply that is not cut ignores it.
    std::chrono::milliseconds holdOpen{0};
    // Close the connection at once, writing nothing.
    bool closeWithoutReply = false;
  };

  using Handler = std::function<Reply(const Received&)>;

  // `altNames` as for selfSignedCertificate().
  explicit TlsTestServer(Handler handler,
                         const std::string& altNames = "DNS:localhost,IP:127.0.0.1")
      : handler_(std::move(handler)) {
    // A client that gave up must not end the test process mid-reply.
    std::signal(SIGPIPE, SIG_IGN);
    cert_ = selfSignedCertificate(sharedRsaKey(), "test server", altNames);
    ctx_ = SSL_CTX_new(TLS_server_method());
    require(ctx_ != nullptr);
    require(SSL_CTX_use_certificate(ctx_, cert_.get()) == 1);
    require(SSL_CTX_use_PrivateKey(ctx_, sharedRsaKey()) == 1);

    // mkstemp() replaces the X's in place, so `path` holds the real name only after the call. The
    // certificate is self-signed, so a client can verify the server by using this file as its CA
    // file.
    char path[] = "/tmp/kestrel-test-ca-XXXXXX";
    const int fd = mkstemp(path);
    require(fd >= 0);
    const std::string pem = certificatePem(cert_.get());
    require(write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size()));
    close(fd);
    caFile_ = path;

    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    require(listenFd_ >= 0);
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    require(listen(listenFd_, 16) == 0);
    socklen_t len = sizeof addr;
    // The address was bound with port 0, which lets the system pick a free port; this reads back
    // which one it chose.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses the listening socket and the TLS context set up above.
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~TlsTestServer() {
    stopping_ = true;
    // Wakes the acceptor if it is blocked in accept(). It is joined before the sweep below, so no
    // descriptor or worker can be added once that begins.
    shutdown(listenFd_, SHUT_RDWR);
    close(listenFd_);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      // Makes workers blocked in a read or poll return, so that the joins can finish. The lock
      // must be released before joining, since each worker takes it on its way out. A worker
      // sleeping in `holdOpen` is not woken, and its join waits that time out.
      for (const int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    SSL_CTX_free(ctx_);
    std::remove(caFile_.c_str());
  }

  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

  // From now on, a connection that brings no request for `limit` after its
  // handshake or its last answer is closed (close_notify, then the socket),
  // as a server with a request-header timeout does. 0: never.
  void closeIdleAfter(std::chrono::milliseconds limit) { idleLimitMs_ = limit.count(); }
  int idleCloses() const { return idleCloses_; }

  int handshakes() const { return handshakes_; }
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void acceptLoop() {
    int connection = 0;
    while (!stopping_) {
      const int fd = accept(listenFd_, nullptr, nullptr);
      if (fd < 0) break;
      // Held over both insertions, so a worker that finishes at once cannot look for its
      // descriptor before it is listed.
      std::lock_guard lock(mutex_);
      openFds_.push_back(fd);
      workers_.emplace_back([this, fd, id = ++connection] { serve(fd, id); });
    }
  }

  void serve(int fd, int connection) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      ++handshakes_;
      std::string buffer;
      Received request;
      while (awaitRequest(ssl, fd, buffer) && readRequest(ssl, buffer, request)) {
        request.connection = connection;
        {
          std::lock_guard lock(mutex_);
          // Recorded before the handler runs, so a request that gets no reply still shows up in
          // received().
          received_.push_back(request);
        }
        if (!writeReply(ssl, handler_(request))) break;
      }
    }
    SSL_free(ssl);
    std::lock_guard lock(mutex_);
    // Unlisted and closed under one lock: otherwise the destructor could shut down a number the
    // system had already given to another descriptor. SSL_free() leaves the socket open, as
    // SSL_set_fd() does not hand over ownership.
    std::erase(openFds_, fd);
    close(fd);
  }

  bool awaitRequest(SSL* ssl, int fd, const std::string& buffer) {
    const long long limit = idleLimitMs_;
    // Bytes already in `buffer` or decrypted inside the SSL object would not wake poll(), which
    // sees only the socket, so they skip the wait.
    if (limit <= 0 || !buffer.empty() || SSL_pending(ssl) > 0) return true;
    pollfd incoming{fd, POLLIN, 0};
    // Only a timeout gives 0. Data, a hang-up or an error all go on to the read, which finds out
    // which it was.
    if (poll(&incoming, 1, static_cast<int>(limit)) != 0) return true;
    SSL_shutdown(ssl);
    shutdown(fd, SHUT_RDWR);  // closed for the client before it is counted
    ++idleCloses_;
    return false;
  }

  static bool fill(SSL* ssl, std::string& buffer) {
    char chunk[4096];
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Takes one request off the front of `buffer` and leaves any bytes after it there for the next
  // call. False means the connection ended or failed before the request was complete.
  static bool readRequest(SSL* ssl, std::string& buffer, Received& out) {
    out = Received{};
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(ssl, buffer)) return false;
    }
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    out.method = requestLine.substr(0, sp1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t length = 0;
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      // On the last line this becomes npos, which makes the substr below run to the end of `head`
      // and then stops the loop.
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd - start);
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      out.headers.emplace_back(line.substr(0, colon), value);
    }
    if (auto cl = out.header("Content-Length")) length = std::stoul(*cl);
    while (buffer.size() < length) {
      if (!fill(ssl, buffer)) return false;
    }
    out.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
  }

  // Returns whether the connection may carry another request.
  static bool writeReply(SSL* ssl, const Reply& reply) {
    if (reply.closeWithoutReply) return false;
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    for (const auto& [n, v] : reply.headers) text += n + ": " + v + "\r\n";
    std::string body = reply.body;
    if (reply.chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", body.size());
      // "hello" becomes "5\r\nhello\r\n0\r\n\r\n". An empty body is the end chunk alone, because a
      // chunk of size 0 already ends the stream.
      body = body.empty() ? "0\r\n\r\n" : size + body + "\r\n0\r\n\r\n";
      text += "Transfer-Encoding: chunked\r\n\r\n";
    } else {
      text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    }
    // Cut after the length or chunk size was written, so the client still expects the full body.
    // The min keeps resize() from padding a shorter body with zero bytes.
    if (reply.cutAfter) body.resize(std::min(body.size(), *reply.cutAfter));
    text += body;
    if (SSL_write(ssl, text.data(), static_cast<int>(text.size())) <= 0) return false;
    if (!reply.cutAfter) return true;
    std::this_thread::sleep_for(reply.holdOpen);
    return false;
  }

  Handler handler_;
  Cert cert_;
  SSL_CTX* ctx_ = nullptr;
  std::string caFile_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  std::atomic<long long> idleLimitMs_{0};
  std::atomic<int> idleCloses_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
  std::vector<Received> received_;
};

}  // namespace kestrel::testing
