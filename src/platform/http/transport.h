// The process-wide HTTPS transport: one pool of connections, TLS sessions
// and name lookups that every client of the run shares, so that a run makes
// one TLS handshake per host. Made once at start-up and handed to each call.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/exchange_observer.h"
#include "platform/http/message.h"
#include "platform/result.h"

namespace kestrel::platform::http {

using Deadline = std::chrono::steady_clock::time_point;

// An exchange under way (see Transport::start).
class PendingExchange {
 public:
  // Waits for the exchange to end when wait() was not called: it may still
  // write into what the pending exchange holds. Cancel it first (through the
  // request's cancellation) to have it end at once.
  virtual ~PendingExchange() = default;
  // What exchange() would have given, waiting for it. Called at most once.
  virtual platform::Result<Response> wait() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // One request and its answer; redirects are answers like any other (the
  // Client follows them). The request has been checked by the Client: an
  // https URL, header values without line breaks. The exchange fails only
  // when no final answer's headers arrived; once they have, a failure while
  // reading the body (a cut connection, the deadline) comes back as the
  // Response's bodyError with the part read. Error texts are the bare cause,
  // without method or URL. A request whose cancellation is cancelled fails
  // with "cancelled", answer or not.
  virtual platform::Result<Response> exchange(const Request& request,
                                              std::optional<Deadline> deadline) = 0;

  // The same exchange, started now and taken later, so that one thread may
  // have several under way: a listing asks for the next pages while it reads
  // the one before. The request is copied. Here the exchange runs on a
  // thread of its own (on the caller's, in wait(), when none can be made);
  // a transport that can run exchanges side by side itself does so without.
  // What it returns must be gone before the transport is.
  virtual std::unique_ptr<PendingExchange> start(const Request& request,
                                                 std::optional<Deadline> deadline);

  // Tells the transport that `expected` (a request without a body, its
  // headers as far as they are known) is the next one to its host, and
  // will be sent soon, within `timeout` if its call has one. Its connection
  // may be opened now, so that its set-up runs beside whatever comes first.
  // Nothing is sent to the host before the exchange of that method and URL;
  // a connection opened ahead that another request to the host comes before,
  // or that no exchange claims, closes unused and unseen. One that failed
  // fails that exchange as it would have failed then. Does nothing unless
  // the transport can open connections ahead.
  virtual void openAhead(const Request& expected,
                         std::optional<std::chrono::milliseconds> timeout) {
    (void)expected;
    (void)timeout;
  }
};

struct TransportSettings {
  std::string proxy;    // proxy URL for https requests; empty: none
  std::string noProxy;  // hosts reached directly, comma separated
  std::string caFile;   // trusted roots in one PEM file; empty: the system's
  std::string caDir;    // trusted roots in a hashed directory; empty: the system's
};

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// HTTPS_PROXY (else https_proxy), NO_PROXY (else no_proxy), SSL_CERT_FILE
// and SSL_CERT_DIR; the first of each pair that is set and not empty wins.
TransportSettings transportSettingsFrom(const EnvironmentLookup& environment);

// libcurl's no-proxy list for a request to `port` (empty: 443) from
// NO_PROXY: a lone "*" reaches every host directly; an entry "host:port" (or
// "[v6]:port") counts only for requests to that port and is given as the
// bare host; other entries as written. Loopback ("localhost", 127.0.0.0/8,
// ::1) is always added unless the list is "*".
std::string noProxyListFor(const std::string& noProxy, std::string_view port);

// The platform's transport (libcurl on POSIX). Connections: 30 s to connect,
// then 10 s for the TLS handshake (with a proxy, counted from the connection
// to the proxy; WinHTTP keeps its own), TCP keep-alive probes every 30 s, certificate
// chain and host name verified, HTTP/2 when the server offers it, gzip
// asked for and undone, no cookies, up to 100 idle connections kept for
// 90 s. "localhost" and loopback addresses are never reached through the
// proxy; a proxy reached over TLS is checked against the same roots as the
// servers (libcurl). An exchange fails when a whole minute since its request
// went out brings less than 1 kB a second (a silent or trickling peer, or
// one that sends bursts between long pauses, see low_speed.h; an answer that
// completes sooner is never affected), and when the body grows past 64 MiB
// (after gzip is undone).
// With an observer, the transport tells it of every exchange once it has
// ended (see ExchangeObserver); without one, it does no such work at all.
// libcurl's transport opens connections ahead (a GET or a POST, one per
// host, each waiting at most 5 s for its request); WinHTTP's does not.
// libcurl's transport runs exchanges under way at once to one host, from
// any threads, as streams of one connection when the host speaks HTTP/2;
// over HTTP/1.1 each has a connection of its own.
std::unique_ptr<Transport> makeTransport(const TransportSettings& settings,
                                         std::shared_ptr<ExchangeObserver> observer = nullptr);

}  // namespace kestrel::platform::http
