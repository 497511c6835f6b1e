// What a transport tells about each exchange once it has ended, for a trace
// of the run's traffic. Everything in a record is already safe to show: URLs
// and header values redacted (see redaction.h), texts from the peer made
// visible and cut; bodies are never part of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/http/message.h"

namespace kestrel::platform::http {

// The parts of an exchange that only a detailed trace shows, as far as the
// platform's HTTP library reports them. Durations are in milliseconds; a
// phase that did not happen (a reused connection, no proxy) takes 0.
struct ExchangeDetail {
  double nameLookupMs = 0;    // resolving the host (the proxy's, with one)
  double connectMs = 0;       // the TCP connection (to the proxy, with one)
  double proxyConnectMs = 0;  // the proxy's CONNECT, from asking to its answer
  double tlsMs = 0;           // the TLS handshake with the server
  double firstByteMs = 0;     // from the start until the answer's first byte
  std::string tlsVersion;     // "TLSv1.3"; empty when unknown
  std::string tlsCipher;      // "TLS_AES_256_GCM_SHA384"; empty when unknown
  std::string httpVersion;    // "1.1", "2"; empty when no answer came
  std::string proxy;          // the proxy URL (user information hidden), or "direct"
  std::string proxyReason;    // why: "HTTPS_PROXY", "no proxy set", "NO_PROXY \"entry\"", ...
  int proxyStatus = 0;        // the status of the proxy's answer to CONNECT; 0: none
  bool reused = false;        // the exchange went over a connection made before
  // The connection was opened ahead of the request's turn (see
  // Transport::openAhead): the phase times count from its opening, so they
  // may add up to more than the exchange's own time.
  bool openedAhead = false;
  std::string redirectTo;     // a redirect answer's target, redacted; empty otherwise
  Headers requestHeaders;     // as sent, secret values as "***"
  Headers responseHeaders;    // of the final answer, as received, secret values as "***"
};

struct ExchangeRecord {
  std::string method;
  std::string url;                       // redacted
  int status = 0;                        // 0 when no answer came
  std::size_t bytes = 0;                 // of the answer's body, after gzip was undone
  double totalMs = 0;                    // the whole exchange, body included
  std::string failure;                   // the bare cause of a failed exchange; empty when none
  std::optional<ExchangeDetail> detail;  // only when the observer wants it
};

class ExchangeObserver {
 public:
  virtual ~ExchangeObserver() = default;
  // Whether records carry their detail, which costs the transport more
  // work on every exchange; asked once, when the transport is made.
  virtual bool wantsDetail() const = 0;
  // Called once per exchange (each redirect hop is one), after it ended,
  // on the thread that made it; exchanges on several threads call it at
  // the same time.
  virtual void exchanged(const ExchangeRecord& record) = 0;
};

}  // namespace kestrel::platform::http
